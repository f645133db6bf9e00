#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine (run as
# root, or with sudo available). Quick when everything is already there.
set -euo pipefail

packages=(
  # native build and tests
  build-essential cmake ninja-build git python3
  googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev libboost-dev
  # Unicode data the case tables are generated from and checked against
  unicode-data
  # SHA-256 in the native build (OpenSSL's libcrypto)
  libssl-dev
  # the server client natively (libcurl) and its tests, which make certificates
  # with openssl and trust a test CA through the system's store for a while
  libcurl4-openssl-dev ca-certificates openssl
  # the game server's store, its staff passwords (Argon2id), and the attack
  # and load tools of its loopback benchmark (make bench-sunucu)
  libsqlite3-dev libsodium-dev slowhttptest apache2-utils
  # the file-scan benchmark: the listings it is compared with, peak memory
  fd-find time
  # the signature list's precision benchmark reads the archive's Contents
  # index that apt-file has the package tools fetch
  apt-file
  # Windows build and running it
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  # Authenticode signing (make sign) and checking signed, stamped copies
  osslsigncode
  # fuzzing and code hygiene
  clang libclang-rt-14-dev clang-format clang-tidy
  # the page's browser tests, and rendering the page's background clips
  chromium ffmpeg
)
# Node and npm for the page's browser tests: Debian's, unless a Node with npm
# is there already (a Node package that bundles npm conflicts with Debian's).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# playwright-core for the page's browser tests, as package-lock.json pins it.
# It drives the Chromium installed above and downloads no browser.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$root/node_modules" ]; then
  (cd "$root" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi
