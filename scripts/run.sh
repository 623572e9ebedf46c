#!/usr/bin/env bash
# Installs what is missing, builds, and prints the object tree of a model with the kernel module:
#     bash scripts/run.sh [model file] [model name] [--bundles DIR[:DIR...]]
# Without arguments it loads the example bundles' car (examples/bundles/Garage/Car.mivra). The build
# talks on stderr; the tree and the errors go to stdout.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh" >&2
build="${MIVRA_BUILD_DIR:-$root/build}"
if [ $# -eq 0 ]; then
  set -- "$root/examples/bundles/Garage/Car.mivra"
fi
PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" exec /usr/bin/python3 "$root/examples/print_tree.py" "$@"
