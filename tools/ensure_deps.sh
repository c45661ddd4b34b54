#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed: installs the
# missing ones when run as root, else prints the one apt-get line to run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-dev
  libsqlite3-dev libpq-dev libncurses-dev libtomlplusplus-dev libcli11-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libhpdf-dev poppler-utils cups-client fonts-dejavu-core
  libssl-dev openssl python3-hl7
  tmux sqlite3 postgresql
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq "${missing[@]}"
else
  echo "Zelko needs these Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
