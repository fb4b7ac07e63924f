#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need (as
# root). Packages already present are left alone; nothing is downloaded when
# everything is there.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libsqlite3-dev sqlite3
  libssl-dev openssl
  libomniorb4-dev omniidl omniorb-idl libcos4-dev omniorb omniorb-nameserver
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libcpp-httplib-dev
  dante-server
  jq curl
  chromium python3-websocket prometheus
  tzdata locales
  iproute2 nftables python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "deps: missing packages: ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
