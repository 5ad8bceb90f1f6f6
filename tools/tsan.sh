#!/usr/bin/env bash
# Builds the tests of everything that runs on more than one thread (the render pipeline, the
# preview, the thumbnail renderers, the host adapters, the saves that encode while the render
# goes on, and the stroke reaches that a render's tiles make together) with the thread sanitizer
# in build-tsan, and runs them: any data race, lock-order inversion or use of a freed object
# fails its test.
#
#   tools/tsan.sh [ctest regex]   # the default regex names the threaded tests below
#
# Qt and GoogleTest are not instrumented: our hand-overs to Qt's thread pool are marked for the
# sanitizer where they are made (imaging/core/PoolHandOver.h), and tests/tsan.supp names the few
# hand-overs inside Qt that reach our frames, each with its reason. A data race of which neither
# access has a frame of ours (Qt's pool threads between our jobs, growing the pool's own lists
# under its futex lock) is Qt's alone: it is counted and set aside here, as no suppression can tell
# it from the same Qt function called by our code. Nor can a suppression name a function of Qt's
# that its library does not export (an inlined container operation): tests/tsan.supp lists such
# code by its address in Qt's library ("# qt-frame:" lines), with its reason, and a data race whose
# accesses are all made directly by listed code is set aside the same way. Every other report fails
# the run.
# BRUSHFOLD_TSAN_JOBS caps the build's and ctest's parallelism (all cores by default). CI (.ci/run)
# runs this after ./test.sh, with BRUSHFOLD_TIDY_BUILDS=1: build-tsan goes once its tests have
# passed (ccache keeps its objects).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${BRUSHFOLD_TSAN_JOBS:-$(nproc)}
tests=${1:-'^(imaging-pool-.*|platform-image-codec|render-.*|ui-preview-.*|ui-scene-(thumb-renderer|navigator|host-threads)|ui-settings-thumbnail-factory|app-(standalone-host|remote-host|render-delegates)|media-(family-stroke-reach-tiles|toolkit-strokes-stroke-reach))$'}
export QT_QPA_PLATFORM=offscreen

start=$(date +%s)
# Ninja where installed (for a new build-tsan; an existing one keeps its generator): the
# Makefiles build the targets named on one command line one after the other, each test program
# alone on one core once its libraries are there.
if [[ -z "${CMAKE_GENERATOR:-}" ]] && command -v ninja >/dev/null; then
  export CMAKE_GENERATOR=Ninja
fi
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

# The reports go to one file per process (children included), named after the program: a report
# alone does not fail its test, the sorting below decides. history_size (the most): the previous
# access of a race on a busy pool is often further back than the default keeps, and a report whose
# other stack is lost cannot be matched against tests/tsan.supp nor sorted.
reports=build-tsan/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp exitcode=0 log_path=$PWD/$reports/report log_exe_name=1 history_size=7 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir build-tsan -R "$tests" --output-on-failure -j"$jobs" || status=$?

# Prints every report in which some access has a frame of ours (any frame outside the sanitizer's
# runtime, Qt, the C and C++ runtimes), and every report that is no data race; counts the others.
shopt -s nullglob
files=("$reports"/report.*)
ours=$(awk '
  # The listed Qt code addresses, from the suppressions file (read first).
  FILENAME == supp { if ($1 == "#" && $2 == "qt-frame:") qtframe["(" $3 ")"] = 1; next }
  # A report cut off (the program crashed while writing it) counts as ours.
  FNR == 1 && open { open = 0; kept++; printf "%s: %s", last, block }
  { last = FILENAME }
  /^==================$/ {
    if (open) {
      open = 0
      if (race && accesses > 0 && listed == accesses) alone++
      else if (!race || ours) { kept++; printf "%s: %s", FILENAME, block }
      else alone++
    }
    else { open = 1; block = ""; race = 0; ours = 0; access = 0; accesses = 0; listed = 0 }
    next
  }
  open {
    block = block $0 "\n"
    if ($0 ~ /^WARNING: ThreadSanitizer: data race/) race = 1
    else if ($0 ~ /^WARNING: ThreadSanitizer:/) ours = 1
    if ($0 ~ /^  (Previous )?(atomic )?([Rr]ead|[Ww]rite) of size/) { access = 1; first = 1; accesses++; next }
    if ($0 == "") { access = 0; next }
    if (access && $0 ~ /^ +#[0-9]+ / && $0 !~ /\((libtsan\.so|libQt5[A-Za-z]*\.so|libc\.so|libstdc\+\+\.so|ld-linux)/) ours = 1
    # The code that made the access: its first frame outside the sanitizer runtime.
    if (access && first && $0 ~ /^ +#[0-9]+ / && $0 !~ /\(libtsan\.so/) { first = 0; if ($NF in qtframe) listed++ }
  }
  END {
    if (open) { kept++; printf "%s: %s", last, block }
    printf "%d\n%d\n", kept, alone > "/dev/stderr"
  }
' supp="$PWD/tests/tsan.supp" "$PWD/tests/tsan.supp" "${files[@]}" /dev/null 2>"$reports/counts")
mapfile -t counts <"$reports/counts"
echo "tools/tsan.sh: build $((built - start)) s, tests $(($(date +%s) - built)) s;" \
  "${counts[0]:-0} reports of ours, ${counts[1]:-0} inside Qt alone set aside"
if [[ -n "$ours" ]]; then
  printf '%s\n' "$ours" >&2
  status=1
fi
if [[ $status -ne 0 ]]; then
  exit "$status"
fi
if [[ "${BRUSHFOLD_TIDY_BUILDS:-0}" == 1 ]]; then
  rm -rf build-tsan
fi
