#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, once.
set -euo pipefail

packages=(
  cmake make g++ pkg-config git binutils patch
  # localedef builds the decimal-comma test locale from this package's data.
  locales
  juce-modules-source faust faust-common
  libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libcurl4-openssl-dev
  ardour
  synthv1-lv2
  nodejs libwebkit2gtk-4.1-dev libgtk-3-dev libjson-glib-dev
  chromium xvfb imagemagick xdotool
  # xmessage: the editor test puts its window over the page.
  x11-utils
  clang libclang-rt-14-dev clang-format
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's libraries (embedded in the plug-in), the picture encoder and the
# page test driver, at the versions of resources/package-lock.json.
root=$(cd "$(dirname "$0")/.." && pwd)
# This machine's nodejs package carries npm; a plain Debian one needs it apart.
if ! command -v npm >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi
if ! (cd "$root/resources" && npm ls --omit=optional >/dev/null 2>&1); then
  echo "== installing the page's npm packages"
  (cd "$root/resources" && npm ci --ignore-scripts --no-audit --no-fund)
fi
