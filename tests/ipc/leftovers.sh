# Sourced by test.sh around the test runs: nothing of the shared-memory link may outlive the tests.
#
# ipc_leftovers_begin gives every later test program a runtime folder and a temporary folder of this
# run's own (the link's files lie in the first, and the ipc tests make their private runtime folders
# in the second), so that runs in other checkouts on the same machine neither add to nor take from
# what is checked. It also notes what the system-wide /dev/shm holds before the tests.
# ipc_leftovers_check fails when a file of the link is left in either folder, or when the tests added
# an object of ours to /dev/shm (the link keeps nothing there; named semaphores would).

ipc_leftovers_begin() {
  IPC_LEFTOVERS=$(mktemp -d "${TMPDIR:-/tmp}/brushfold-test-run-XXXXXX")
  mkdir -m 0700 "$IPC_LEFTOVERS/runtime"
  # Other users may pass through to the temporary folder (tests that save as another user need
  # to reach their files), as through the system's own; they cannot list it.
  mkdir -m 0711 "$IPC_LEFTOVERS/tmp"
  chmod 0711 "$IPC_LEFTOVERS"
  ls -A /dev/shm > "$IPC_LEFTOVERS/shm-before" 2>/dev/null || true
  export XDG_RUNTIME_DIR="$IPC_LEFTOVERS/runtime" TMPDIR="$IPC_LEFTOVERS/tmp"
}

ipc_leftovers_check() {
  local left
  left=$(
    find "$IPC_LEFTOVERS/runtime" "$IPC_LEFTOVERS/tmp" -path '*/com.quillmoor.brushfold4/*'
    ls -A /dev/shm 2>/dev/null | sort | comm -13 <(sort "$IPC_LEFTOVERS/shm-before") - |
      grep -E 'jzipc|brushfold|quillmoor' | sed 's|^|/dev/shm/|'
  ) || true
  if [[ -n "$left" ]]; then
    echo "The tests left shared-memory objects behind:" >&2
    echo "$left" >&2
    return 1
  fi
  rm -rf "$IPC_LEFTOVERS"
}
