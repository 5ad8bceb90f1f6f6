#!/usr/bin/env bash
# Builds the tests of everything that runs on more than one thread (the render pipeline, the
# preview, the thumbnail renderers and the host adapters) with the thread sanitizer in build-tsan,
# and runs them: any data race, lock-order inversion or use of a freed object fails its test.
#
#   tools/tsan.sh [ctest regex]   # the default regex names the threaded tests below
#
# Qt and GoogleTest are not instrumented: our hand-overs to Qt's thread pool are marked for the
# sanitizer where they are made (imaging/core/PoolHandOver.h), and tests/tsan.supp names only what
# lies inside Qt alone, each with its reason. BRUSHFOLD_TSAN_JOBS caps the build's and ctest's
# parallelism (all cores by default). CI (.ci/run) runs this after ./test.sh, with
# BRUSHFOLD_TIDY_BUILDS=1: build-tsan goes once its tests have passed (ccache keeps its objects).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${BRUSHFOLD_TSAN_JOBS:-$(nproc)}
tests=${1:-'^(imaging-pool-.*|render-.*|ui-preview-.*|ui-scene-(thumb-renderer|navigator|host-threads)|ui-settings-thumbnail-factory|app-(standalone|remote)-host)$'}
export QT_QPA_PLATFORM=offscreen

start=$(date +%s)
# -O1 with line tables only, as the address-sanitizer build: reports still name files and lines.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRUSHFOLD_TSAN=ON -DBRUSHFOLD_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -gz -DNDEBUG" >/dev/null
# Only the test programs the regex names, each a target of the same name.
mapfile -t targets < <(ctest --test-dir build-tsan -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: //p')
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "tools/tsan.sh: no test matches $tests" >&2
  exit 2
fi
cmake --build build-tsan -j"$jobs" --target "${targets[@]}"
built=$(date +%s)

# exitcode: a test with a report fails even when its assertions passed. history_size (the most):
# the previous access of a race on a busy pool is often further back than the default keeps, and a
# report whose other stack is lost cannot be matched against tests/tsan.supp.
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp exitcode=66 history_size=7 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir build-tsan -R "$tests" --output-on-failure -j"$jobs"
echo "tools/tsan.sh: build $((built - start)) s, tests $(($(date +%s) - built)) s"
if [[ "${BRUSHFOLD_TIDY_BUILDS:-0}" == 1 ]]; then
  rm -rf build-tsan
fi
