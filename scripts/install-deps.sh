#!/usr/bin/env bash
# Debian packages needed to build, test and benchmark the package.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  iraf iraf-dev g++ make cmake libgtest-dev libbenchmark-dev libfftw3-dev \
  python3 python3-numpy python3-astropy python3-pyraf source-extractor binutils procps >/dev/null
