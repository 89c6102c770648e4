#!/usr/bin/env bash
# Installs what building and testing tavo3 needs, on Debian, when it is missing.
# Usage: tools/install-deps.sh [extra-package ...]
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# The libraries of the program and its companions (the change journal's
# hashes and digest, the command lines, the export's mapping file and
# database), and the readers the tests hand the exports to.
libs="libxxhash-dev nlohmann-json3-dev libsimdjson-dev libcli11-dev libtomlplusplus-dev libsqlite3-dev"
readers="sqlite3 libxml2-utils hledger ledger python3"
# The fast SHA-256 of the journal; the browser and PDF reader that test the
# pages a person reads; the manual pages, completion and package checks; the
# code habits checked in CI (format, tidy, the fuzzers' compiler).
libs="$libs libssl-dev"
readers="$readers chromium poppler-utils groff man-db bash-completion lintian dpkg-dev fakeroot"
readers="$readers clang clang-format clang-tidy libclang-rt-14-dev"
for pkg in g++ cmake ninja-build pkg-config libncurses-dev googletest libgtest-dev libgmock-dev tmux \
  $libs $readers "$@"; do
  have_pkg "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "tavo3: missing packages (${need[*]}) and no apt-get to install them." >&2
  exit 1
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "tavo3: installing missing packages with apt-get: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${need[@]}"
