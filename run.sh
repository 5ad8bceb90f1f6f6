#!/usr/bin/env bash
# Installs what is missing, builds, and starts Brushfold 4 with the arguments given,
# e.g. ./run.sh -no-ui "-s:Factory|Portraits|Soft" photo.jpg
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

app=build/bin/brushfold4
if [ ! -x "$app" ]; then
  echo "The Brushfold 4 application is not built yet: this checkout holds the rendering core (image library, render pipeline, stroke engine and media toolkit) and their tests." >&2
  exit 1
fi
exec "$app" "$@"
