#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything (warnings are errors) and runs
# every test: the unit tests, the include-order test, the fuzz corpora and one tiny run of each
# benchmark. Then builds everything but the benchmarks again with clang's address, leak and
# undefined-behaviour sanitizers (the program and its windows included) and runs those tests too.
# Each phase prints its wall time, and each test run its slowest tests.
# CI runs two more builds after this: the libFuzzer programs (tools/fuzz-build.sh; their corpora
# are among the tests here) and the thread sanitizer's build of the threaded tests (tools/tsan.sh).
set -euo pipefail
cd "$(dirname "$0")"

phase_start=$SECONDS
# Ends a phase: its name and how long it took, for the CI log.
phase_done() {
  echo "== $1: $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

# Runs the tests of one build folder, then lists its ten slowest (also when some failed).
# Twice as many tests at once as there are cores: many of the windows' and the programs' tests
# spend much of their time waiting on a child process, a timer or the X server, and on a small
# machine one core would stand idle then. The tests wait on conditions, not for fixed times, and
# pass so beside a fully loaded machine.
run_tests() {
  local dir=$1
  shift
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j"$((2 * jobs))" "$@" | tee "$dir/ctest.log" || status=$?
  echo "Slowest tests of $dir:"
  # awk reads the whole list (no head): a reader that stops early would end sort with SIGPIPE, and
  # under pipefail that ends the whole script.
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$dir/ctest.log" |
    sort -rn | awk 'NR <= 10 { printf "  %8.2f s  %s\n", $1, $2 }'
  return "$status"
}

tools/install-deps.sh
phase_done "dependencies"

# Every C++ file under version control, as .clang-format writes it; fix with clang-format -i.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
phase_done "formatting"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Ninja for new build folders (an existing one keeps its generator): the Makefiles' own dependency
# scanning of a thousand targets costs minutes of a small machine's time.
if [[ -z "${CMAKE_GENERATOR:-}" ]] && command -v ninja >/dev/null; then
  export CMAKE_GENERATOR=Ninja
fi

# Nothing of the shared-memory link may outlive the tests: from here on every test runs with a
# runtime and a temporary folder of this run's own, checked after the last test run.
source tests/ipc/leftovers.sh
ipc_leftovers_begin

# No debug information in this build: two hundred test programs, each linking the static layers with
# their debug information, take gigabytes that a CI machine's disk does not have. Code generation is
# the same as with -g.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
cmake --build build -j"$jobs"
phase_done "build"
run_tests build
phase_done "tests"

# CI (.ci/run) has a small disk: the normal build goes once its tests have passed, so the two builds
# never lie on it together. A developer's run keeps it.
if [[ "${BRUSHFOLD_TIDY_BUILDS:-0}" == 1 ]]; then
  rm -rf build
fi

# The sanitizer build is clang's: it compiles this tree under both sanitizers in about half of gcc's
# time, and its undefined-behaviour checks see more (loads of enum values out of range among them).
# -O1 with line tables only: half the compile time of -O2 -g, and sanitizer reports still name
# files and lines. The tables are compressed (-gz) for the same reason as above.
# The program and its windows are in it too: the application reads buffers the plug-in writes. Their
# tests run offscreen, the walk-through under xvfb-run. The layers are shared libraries here, so
# that two hundred test programs do not each link their own copy of the instrumented layers.
cmake -S . -B build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRUSHFOLD_SANITIZE=ON -DBRUSHFOLD_GUI=ON -DBRUSHFOLD_SHARED_LAYERS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -gz -DNDEBUG"
cmake --build build-asan -j"$jobs"
phase_done "sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_tests build-asan
phase_done "sanitizer tests"

ipc_leftovers_check

if [[ "${BRUSHFOLD_TIDY_BUILDS:-0}" == 1 ]]; then
  rm -rf build-asan
fi
