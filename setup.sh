#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: installs the Debian
# packages the build needs (listed in tools/debian-packages), then
# configures, builds (build/) and tests with the release preset.
# As root the missing packages are installed with apt-get; otherwise the
# script stops at once and prints the apt-get line to run.
set -euo pipefail
cd "$(dirname "$0")"

read -r -a packages <tools/debian-packages
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: the build needs these Debian packages; install them first, as root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null
fi

cmake --workflow --preset release
