#!/usr/bin/env bash
# Installs what is missing, builds, and starts Brushfold 4 with the arguments given,
# e.g. ./run.sh -no-ui "-s:Factory|Default|Factory Default" photo.jpg
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

app=build/bin/brushfold4
if [ ! -x "$app" ]; then
  echo "The build did not produce $app." >&2
  exit 1
fi
exec "$app" "$@"
