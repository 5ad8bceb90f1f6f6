#!/usr/bin/env bash
# The test peer misbehaves against the real program in server mode: buffer names that do not
# exist or climb out of the folder, oversize and inverted areas, a peer that stops reading in the
# middle of a render, and a peer that dies in the middle of one. Each time the server answers,
# stays up while its plug-in lives, ends cleanly, and leaves none of its files or semaphores.
#
#   remote_misbehaviour.sh <ipc-test-peer> <brushfold4>
set -u
peer=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/home/config
export QT_QPA_PLATFORM=offscreen
unset BRUSHFOLD_APP_DATA
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
ipc=$XDG_RUNTIME_DIR/com.quillmoor.brushfold4

# The parameter block: one record, the medium 'FiMO' = 'FiST' (int32 key, length 4, tag 2, int32).
printf '\x4f\x4d\x69\x46\x04\x00\x00\x00\x02\x54\x53\x69\x46' > "$work/block.bin"

# A 64 x 48 RGBA document, 8 bits, a gradient.
for ((i = 0; i < 256; i++)); do printf -v "byte[$i]" '\\%03o' "$i"; done
{
    printf 'P7\nWIDTH 64\nHEIGHT 48\nDEPTH 4\nMAXVAL 255\nENDHDR\n'
    for ((y = 0; y < 48; y++)); do
        row=
        for ((x = 0; x < 64; x++)); do row+="${byte[x * 4]}${byte[y * 5]}${byte[128]}${byte[255]}"; done
        printf "$row"
    done
} > "$work/document.pam"

passed=0
failed=0
fail() {
    echo "FAILED: $1"
    sed 's/^/    /' "$work/record.txt" 2>/dev/null | tail -n 40
    failed=$((failed + 1))
}

session_of() { sed -n 's/^application [0-9]* session \([0-9]*\)$/\1/p' "$work/record.txt"; }
application_of() { sed -n 's/^application \([0-9]*\) session .*/\1/p' "$work/record.txt"; }

# The session's files and semaphores.
leftovers() {
    local session=$1
    ls "$ipc" 2>/dev/null | grep -F "$session"
    ls /dev/shm 2>/dev/null | grep -F "$session"
}

run_peer() {
    "$peer" --program "$program" --document "$work/document.pam" --record "$work/record.txt" \
        --parameters "$work/block.bin" --wait 60 "$@"
}

# 1. Bad names and oversize areas: refused, the server lives on and quits with 0.
if run_peer ping environment image parameters bad-names oversize quit; then
    if [ -n "$(leftovers "$(session_of)")" ]; then
        fail "bad names: files left: $(leftovers "$(session_of)")"
    else
        passed=$((passed + 1))
    fi
else
    fail "bad names and oversize areas (peer status $?)"
fi

# 2. The peer stops reading mid-render for longer than the server waits for a free slot: the
#    render fails instead of hanging, and the server still quits with 0 and cleans up.
if run_peer ping environment image parameters stop-reading:12 quit; then
    if ! grep -q "^render ended" "$work/record.txt"; then
        fail "stopped reading: the render never ended"
    elif [ -n "$(leftovers "$(session_of)")" ]; then
        fail "stopped reading: files left: $(leftovers "$(session_of)")"
    else
        passed=$((passed + 1))
    fi
else
    fail "stopped reading (peer status $?)"
fi

# 3. The peer dies at the first output block: the server notices within seconds, ends, and
#    removes what it owns. The dead peer's own channel is the peer's to remove, not the server's.
run_peer ping environment image parameters die-mid-render
status=$?
application=$(application_of)
session=$(session_of)
if [ "$status" -ne 3 ] || [ -z "$application" ]; then
    fail "the peer did not die mid-render (status $status)"
else
    gone=0
    for ((i = 0; i < 300; i++)); do
        state=$(awk '{print $3}' "/proc/$application/stat" 2>/dev/null)
        if [ -z "$state" ] || [ "$state" = Z ]; then
            gone=1
            break
        fi
        sleep 0.1
    done
    # What the server owned: its own queues (named with its process id) and its buffers.
    owned=$( (ls "$ipc"; ls /dev/shm) 2>/dev/null |
        grep -E "${session}${application}|^(OutData|CCOutBuffer|CCInBuffer|In|MaskBuffer)${session}")
    if [ "$gone" -ne 1 ]; then
        kill -9 "$application" 2>/dev/null
        fail "the server outlived its dead plug-in by 30 s"
    elif [ -n "$owned" ]; then
        fail "the server left its files: $owned"
    else
        passed=$((passed + 1))
    fi
    # The dead peer's own channel.
    rm -f "$ipc"/*"$session"* /dev/shm/*"$session"*
fi

# 4. Not a misbehaviour, the other way a session ends: the peer detaches (handing its channel to
#    the server) and quits; the server removes everything of the session, the peer's channel too.
if run_peer ping environment image parameters detach quit; then
    if [ -n "$(leftovers "$(session_of)")" ]; then
        fail "detach: files left: $(leftovers "$(session_of)")"
    else
        passed=$((passed + 1))
    fi
else
    fail "detach and quit (peer status $?)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
