#!/usr/bin/env bash
# The demo: builds the native tool and migrates a temporary copy of the demo
# machine image (examples/machines/demo), printing the change report.
#   scripts/demo.sh [nt351] [WINDOWS ARGUMENTS ...]
# nt351: the demo machine on Windows NT 3.51 (examples/machines/demo-nt351),
# whose Program Manager groups are migrated: the report shows its commands.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh native
cmake --preset native >/dev/null
cmake --build --preset native --target migrate >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=demo
if [ "${1:-}" = nt351 ]; then
  image=demo-nt351
  shift
fi
cp -r "examples/machines/$image" "$work/demo"
build/native/bin/migrate --machine "$work/demo" --deploy -- "C:\\Program Files\\Velmor\\ZAD Client" "$@"
