#!/usr/bin/env bash
# Installs what is missing, configures, builds with every core and runs every test.
#   TABRIX_BUILD_DIR    build folder (default: build-test, or build-test-release)
#   TABRIX_BUILD_TYPE   Debug (default) or Release
#   TABRIX_SANITIZE     ON (default) runs the tests under ASan and UBSan
#   TABRIX_CXX          compiler (default: clang++ for the sanitized Debug build, else g++)
#   TABRIX_JOBS         parallel build and test jobs (default: the number of cores)
# tools/test-build.sh says how the build is set up.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/test-build.sh

case "$tabrix_build_type" in
  Debug) build=${TABRIX_BUILD_DIR:-build-test} ;;
  *)     build=${TABRIX_BUILD_DIR:-build-test-$(echo "$tabrix_build_type" | tr A-Z a-z)} ;;
esac
jobs=${TABRIX_JOBS:-$(nproc)}
configure_test_build "$build"
cmake --build "$build" -j "$jobs"
# The tests run in a temporary folder of their own, which they must leave empty.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tabrix_tests_XXXXXX")
# Searchable by every user (not listable): tests run as root start the program as another
# user on files of their folders, to show what an unreadable file does.
chmod 0711 "$tmp"
rc=0
TMPDIR=$tmp ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 || rc=$?
if [ -n "$(ls -A "$tmp")" ]; then
  echo "test.sh: the tests left these in TMPDIR:" >&2
  ls -A "$tmp" >&2
  rm -rf "$tmp"
  exit 1
fi
rmdir "$tmp"
exit $rc
