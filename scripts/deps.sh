#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: apt runs only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl libssl-dev
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qcoro-qt6-dev qtkeychain-qt6-dev
  libmicrohttpd-dev libicu-dev libqt6sql6-sqlite libstemmer-dev
  qt6-image-formats-plugins fonts-roboto-unhinted libgl-dev
  libqrencode-dev libzxing-dev qt6-multimedia-dev qml6-module-qtmultimedia
  libzip-dev libxlsxwriter-dev
  gstreamer1.0-plugins-good gstreamer1.0-libav ffmpeg
  qt6-positioning-dev qml6-module-qtpositioning
  libprotozero-dev zlib1g-dev osmium-tool tilemaker routino
  dbus gnome-keyring xvfb xauth wrk
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
