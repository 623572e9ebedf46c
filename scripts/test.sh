#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (C++ and Python) through CTest.
# Extra arguments are passed to CMake's configure step, e.g. -DMIVRA_SANITIZE=ON.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh" "$@"
ctest --test-dir "${MIVRA_BUILD_DIR:-$root/build}" --output-on-failure -j "$(nproc)"
