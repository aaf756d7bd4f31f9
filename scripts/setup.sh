#!/usr/bin/env bash
# Installs what is needed, builds the package into build/ and fits the
# bundled example galaxy under the IRAF CL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
example/run.sh build/pkg
