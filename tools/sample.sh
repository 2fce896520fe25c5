#!/usr/bin/env bash
# The sample conversion: installs what is missing, builds TabrixPC and TabrixSampleJob in
# release mode, writes the sample job folder into a new temporary folder, converts the job
# "Sample" with samples/formats/sample_v1.frt and prints the output's path and first lines.
#   TABRIX_BUILD_DIR      release build folder (default: build-release)
#   TABRIXPC_BIN, TABRIX_SAMPLE_JOB_BIN
#                         programs already built (both given: nothing is installed or built)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/install-missing.sh

pc=${TABRIXPC_BIN:-}
writer=${TABRIX_SAMPLE_JOB_BIN:-}
if [ -z "$pc" ] || [ -z "$writer" ]; then
  packages=(cmake g++ ninja-build ccache libboost-dev libgeographiclib-dev)
  install_missing "${packages[@]}"
  build=${TABRIX_BUILD_DIR:-build-release}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABRIX_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target TabrixPC TabrixSampleJob
  pc=$build/frontend/TabrixPC
  writer=$build/tools/TabrixSampleJob
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/tabrix_sample_XXXXXX")
out=$folder/Sample.txt
echo "+ $writer $folder"
"$writer" "$folder"
echo "+ $pc /p $folder/JOX /j Sample /f samples/formats/sample_v1.frt /o $out"
"$pc" /p "$folder/JOX" /j Sample /f samples/formats/sample_v1.frt /o "$out" </dev/null
echo
echo "output: $out"
head -n 20 "$out"
