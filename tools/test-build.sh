# Sourced by tools/test.sh and tools/fuzz.sh: installs what the test build needs and
# configures it, so that the fuzz run reuses the test build instead of making its own.
#   TABRIX_BUILD_TYPE   Debug (default) or Release
#   TABRIX_SANITIZE     ON (default): ASan and UBSan
#   TABRIX_CXX          the compiler (default: clang++ for a sanitized Debug build, g++ otherwise)
#   TABRIX_LTO          ON: whole-program optimisation (a g++ Release suite then tests the code
#                       inlined across files, as a program built so runs it)
#
# The sanitized Debug build uses clang: with the sanitizers it compiles in half the time of
# g++, and it builds the libFuzzer targets in the same folder (TABRIX_FUZZ), their libraries
# compiled once for the tests and the fuzzers. The libraries are at -O1 with line tables,
# the test sources at -O0 (they compile several times faster, and the code they test keeps
# -O1). The release program and the Release suite are built with g++.
. tools/install-missing.sh

tabrix_build_type=${TABRIX_BUILD_TYPE:-Debug}
tabrix_sanitize=${TABRIX_SANITIZE:-ON}
if [ "$tabrix_build_type" = Debug ] && [ "$tabrix_sanitize" = ON ]; then
  tabrix_cxx=${TABRIX_CXX:-clang++}
else
  tabrix_cxx=${TABRIX_CXX:-g++}
fi

# configure_test_build <folder>
configure_test_build() {
  local build=$1
  # mold links the test programs; ccache (used when installed) keeps rebuilds short; llvm
  # gives the symbolizer that names functions and lines in sanitizer reports.
  local packages=(cmake g++ ninja-build ccache mold libboost-dev libgtest-dev libgmock-dev
                  libbenchmark-dev libproj-dev proj-bin libgeos-dev libsqlite3-dev gdal-bin
                  geographiclib-tools libgeographiclib-dev)
  local flags=(-DCMAKE_BUILD_TYPE="$tabrix_build_type" -DTABRIX_SANITIZE="$tabrix_sanitize"
               -DCMAKE_CXX_COMPILER="$tabrix_cxx")
  case "$tabrix_cxx" in
    *clang*) packages+=(clang libclang-rt-dev llvm) ;;
  esac
  if [ "$tabrix_build_type" = Debug ]; then
    flags+=(-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DTABRIX_TEST_CXX_FLAGS=-O0)
  else
    flags+=(-DTABRIX_TEST_CXX_FLAGS=)
  fi
  case "$tabrix_cxx" in
    *clang*) [ "$tabrix_sanitize" = ON ] && flags+=(-DTABRIX_FUZZ=ON) ;;
  esac
  if [ "${TABRIX_LTO:-OFF}" = ON ]; then flags+=(-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON); fi
  # In CI a new warning in the product's code fails the build.
  if [ "${CI:-}" = true ]; then flags+=(-DTABRIX_WERROR=ON); fi
  install_missing "${packages[@]}"
  cmake -S . -B "$build" -G Ninja "${flags[@]}"
}

# The sanitizers' settings of every test and fuzz run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
