#!/usr/bin/env bash
# Installs what building and testing linmc needs on a Debian machine.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends cmake make g++ flex bison libgtest-dev libglpk-dev libz3-dev coinor-libclp-dev clang libclang-rt-14-dev
