#!/usr/bin/env bash
# The demo: builds the native tool and migrates a temporary copy of the demo
# machine image (examples/machines/demo), printing the change report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh native
cmake --preset native >/dev/null
cmake --build --preset native --target migrate >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r examples/machines/demo "$work/demo"
build/native/bin/migrate --machine "$work/demo" --deploy -- "C:\\Program Files\\Velmor\\ZAD Client" "$@"
