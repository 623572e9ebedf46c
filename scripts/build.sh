#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into ${MIVRA_BUILD_DIR:-build}.
# Extra arguments go to CMake's configure step. Shared by the test and run commands.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="${MIVRA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3 "$@"
cmake --build "$build" -j "$(nproc)"
