#!/usr/bin/env bash
# Installs what is missing, configures, builds with every core and runs every test.
#   TABRIX_BUILD_DIR   build folder (default: build-test)
#   TABRIX_SANITIZE    ON (default) runs the tests under ASan and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/install-missing.sh

packages=(cmake g++ ninja-build ccache libboost-dev libgtest-dev libgmock-dev libbenchmark-dev
          libproj-dev proj-bin libgeos-dev libsqlite3-dev gdal-bin)
install_missing "${packages[@]}"

build=${TABRIX_BUILD_DIR:-build-test}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTABRIX_SANITIZE="${TABRIX_SANITIZE:-ON}"
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
