#!/usr/bin/env bash
# Builds the libFuzzer programs in build-fuzz: only the fuzz targets and the libraries they link,
# with clang. It keeps them compiling; run them by hand as the README shows. Their corpora are
# checked by ./test.sh already (ctest fuzz-<name>, in the normal and the sanitizer builds), so this
# build runs no test of its own, and CI (.ci/run) runs it after ./test.sh.
# -O1, as libFuzzer programs are usually built: a sixth less compile time than -O2.
# BRUSHFOLD_TIDY_BUILDS=1 removes build-fuzz once it is built (CI's small disk).
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
if [[ -z "${CMAKE_GENERATOR:-}" ]] && command -v ninja >/dev/null; then
  export CMAKE_GENERATOR=Ninja
fi
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRUSHFOLD_FUZZ=ON \
  -DBRUSHFOLD_BUILD_TESTS=OFF -DBRUSHFOLD_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG"
cmake --build build-fuzz -j"$(nproc)" --target fuzz-targets
echo "== fuzz build: $((SECONDS - start)) s"

if [[ "${BRUSHFOLD_TIDY_BUILDS:-0}" == 1 ]]; then
  rm -rf build-fuzz
fi
