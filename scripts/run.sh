#!/usr/bin/env bash
# Builds the client and kovra-service, starts the service with demo data on
# a fixed loopback port (data kept between runs), opens Kovra against it and
# stops the service when the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."

PORT="${KOVRA_PORT:-8787}"
BASE="http://127.0.0.1:${PORT}/kovra/api/"
DATA="${XDG_DATA_HOME:-$HOME/.local/share}/kovra-service"

bash scripts/deps.sh
cmake --preset local -DKOVRA_SERVICE_BASE="$BASE" -DKOVRA_DOWNLOAD_AREA="http://127.0.0.1:${PORT}/downloads/kovra/" \
  -DKOVRA_BUILD_NUMBER="${KOVRA_BUILD:-1}" >/dev/null
cmake --build --preset local --target kovra kovra-service

# The service's data (and the log with registration codes) is for this user alone.
umask 077
mkdir -p "$DATA"
chmod 700 "$DATA"
LOG="$DATA/service.log"
echo "kovra-service log (registration codes appear here): $LOG"
echo "To offer this client an update: scripts/release.sh --build-number 2 --service-base $BASE --download-area http://127.0.0.1:${PORT}/downloads/kovra/ --publish $DATA/downloads"
build/local/bin/kovra-service --port "$PORT" --data "$DATA" --demo >"$DATA/service.out" 2>"$LOG" &
SERVICE=$!
trap 'kill "$SERVICE" 2>/dev/null || true; wait "$SERVICE" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  grep -q "listening" "$DATA/service.out" 2>/dev/null && break
  kill -0 "$SERVICE" 2>/dev/null || { echo "kovra-service did not start:"; cat "$LOG"; exit 1; }
  sleep 0.1
done
grep -q "listening" "$DATA/service.out" || { echo "kovra-service did not start in time"; exit 1; }

run_client() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    build/local/bin/kovra
  else
    echo "No display found: running Kovra on a virtual display (Xvfb)."
    xvfb-run -a -s "-screen 0 1440x900x24" build/local/bin/kovra
  fi
}

# The session token lives in the system keyring. Without a desktop session
# (no D-Bus), start a private one with a keyring kept in this user's home.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  run_client
else
  export -f run_client
  dbus-run-session -- bash -c 'printf "kovra" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; run_client'
fi
