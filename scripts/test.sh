#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (C++ and Python) through CTest.
# Extra arguments are passed to CMake's configure step, e.g. -DMIVRA_SANITIZE=ON.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh" "$@"
# Each test may run an hour before ctest stops it as hung: no test bounds its own time.
ctest --test-dir "${MIVRA_BUILD_DIR:-$root/build}" --output-on-failure --timeout 3600 -j "$(nproc)"
