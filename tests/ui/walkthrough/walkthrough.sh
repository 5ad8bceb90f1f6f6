#!/usr/bin/env bash
# The program walked through under a virtual X server with real X events (brushfold-walkthrough
# and xdotool), on the small photograph of tests/data and a copy of it as the second image. The
# screenshots of every step are kept in the build's tests/output/walkthrough for a look.
#
#   walkthrough.sh <brushfold-walkthrough> <photo> <shot folder>
set -u
walk=$1
photo=$2
shots=$3
for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "walkthrough.sh: $tool is missing (tools/install-deps.sh installs it)" >&2
        exit 1
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$photo" "$work/cat.jpg"
cp "$photo" "$work/second cat.jpg"
rm -rf "$shots"
# No window manager: the walk gives itself the keyboard by the pointer. A step's limit only stops a
# hang: beside a full parallel test run one preview of the photograph has taken minutes.
exec xvfb-run -a -s "-screen 0 1920x1200x24" \
    "$walk" --step-timeout 600 --shots "$shots" "$work/cat.jpg" "$work/second cat.jpg" "$work/saved"
