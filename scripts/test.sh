#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. GUI tests
# run offscreen; caches and the keyring stay in a temporary home.
# `bash scripts/test.sh asan` does the same with AddressSanitizer, UBSan and
# leak detection.
set -euo pipefail
cd "$(dirname "$0")/.."

PRESET="${1:-debug}"
bash scripts/deps.sh
cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET"

# Leak detection on; only Qt's own leaks are named in the suppression file.
# Qt is built without frame pointers: the slow unwinder gives the whole stack
# that the suppressions match against.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

TMP_ROOT="$(mktemp -d)"
trap 'rm -rf "$TMP_ROOT"' EXIT
export HOME="$TMP_ROOT/home" XDG_RUNTIME_DIR="$TMP_ROOT/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# One private D-Bus session with an unlocked keyring for the keyring test.
dbus-run-session -- sh -c \
  'printf x | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec ctest --preset "$0" -j2' "$PRESET"
