#!/usr/bin/env bash
# Installs what building and testing linmc needs on a Debian machine.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends cmake make g++ flex bison libgtest-dev libgmp-dev python3-venv python3-dev libcli11-dev nlohmann-json3-dev python3-jsonschema librsvg2-bin libglpk-dev libz3-dev coinor-libclp-dev clang libclang-rt-14-dev
