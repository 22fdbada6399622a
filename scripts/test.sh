#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. GUI tests
# run offscreen; caches and the keyring stay in a temporary home.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug

TMP_ROOT="$(mktemp -d)"
trap 'rm -rf "$TMP_ROOT"' EXIT
export HOME="$TMP_ROOT/home" XDG_RUNTIME_DIR="$TMP_ROOT/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# One private D-Bus session with an unlocked keyring for the keyring test.
dbus-run-session -- sh -c \
  'printf x | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec ctest --preset debug -j2'
