#!/usr/bin/env bash
# Builds (if needed) and runs the whole test suite: unit tests and the
# end-to-end tests under the IRAF CL.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
