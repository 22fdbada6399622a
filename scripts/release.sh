#!/usr/bin/env bash
# Builds a release of the client, packages it as "Kovra-<version>-Linux-x64.deb"
# and writes manifest.json for it (exact size and SHA-256) beside it, in the
# form the client's update check accepts. With --publish, copies both into a
# download folder, for example the one kovra-service serves as
# /downloads/kovra/, so that older builds find and download this one.
#
#   scripts/release.sh [--build-number N] [--service-base URL] [--download-area URL]
#                      [--build-dir DIR] [--out DIR] [--publish DIR]
#
# The build uses the release preset's settings in its own folder (default
# build/package) with tests, benchmarks and kovra-service left out. KOVRA_JOBS
# limits the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="build/package"
OUT=""
PUBLISH=""
CMAKE_ARGS=()

usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case "$1" in
    --build-number) CMAKE_ARGS+=("-DKOVRA_BUILD_NUMBER=$2"); shift 2 ;;
    --service-base) CMAKE_ARGS+=("-DKOVRA_SERVICE_BASE=$2"); shift 2 ;;
    --download-area) CMAKE_ARGS+=("-DKOVRA_DOWNLOAD_AREA=$2"); shift 2 ;;
    --build-dir) BUILD_DIR="$2"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    --publish) PUBLISH="$2"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
done
OUT="${OUT:-$BUILD_DIR/downloads}"

bash scripts/deps.sh
cmake --preset release -B "$BUILD_DIR" \
  -DKOVRA_BUILD_TESTS=OFF -DKOVRA_BUILD_BENCH=OFF -DKOVRA_BUILD_SERVICE=OFF \
  ${CMAKE_ARGS[@]+"${CMAKE_ARGS[@]}"} >/dev/null
cmake --build "$BUILD_DIR" -j "${KOVRA_JOBS:-$(nproc)}" --target kovra

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt"; }
VERSION="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")"
BUILD="$(cache_value KOVRA_BUILD_NUMBER)"
NAME="Kovra-${VERSION}-Linux-x64.deb"

# The client refuses a manifest it cannot accept; so does this script.
[[ "$VERSION" =~ ^[0-9]{1,5}\.[0-9]{1,5}\.[0-9]{1,5}$ ]] || { echo "version '$VERSION' is not n.n.n" >&2; exit 1; }
[[ "$BUILD" =~ ^[1-9][0-9]{0,9}$ ]] && [ "$BUILD" -le 2147483647 ] || { echo "build '$BUILD' is out of range" >&2; exit 1; }

rm -f "$BUILD_DIR/$NAME"
(cd "$BUILD_DIR" && cpack -G DEB)
[ -f "$BUILD_DIR/$NAME" ] || { echo "cpack did not produce $NAME" >&2; exit 1; }

BYTES="$(stat -c %s "$BUILD_DIR/$NAME")"
SHA256="$(sha256sum "$BUILD_DIR/$NAME" | cut -c1-64)"
[ "$BYTES" -ge 1 ] && [ "$BYTES" -le 262144000 ] || { echo "$NAME has $BYTES bytes, more than 250 MiB" >&2; exit 1; }

mkdir -p "$OUT"
cp "$BUILD_DIR/$NAME" "$OUT/$NAME"
cat >"$OUT/manifest.json" <<JSON
{
  "version": "$VERSION",
  "build": $BUILD,
  "files": [
    {
      "name": "$NAME",
      "bytes": $BYTES,
      "sha256": "$SHA256"
    }
  ]
}
JSON
echo "release $VERSION build $BUILD: $OUT/$NAME ($BYTES bytes, sha256 $SHA256)"
echo "download area: $(cache_value KOVRA_DOWNLOAD_AREA)"

if [ -n "$PUBLISH" ]; then
  # The installer first, the manifest last, each renamed into place: a client
  # never reads a manifest whose file is missing or half copied. Names with a
  # leading dot are not served.
  mkdir -p "$PUBLISH"
  cp "$OUT/$NAME" "$PUBLISH/.$NAME.new"
  mv -f "$PUBLISH/.$NAME.new" "$PUBLISH/$NAME"
  cp "$OUT/manifest.json" "$PUBLISH/.manifest.json.new"
  mv -f "$PUBLISH/.manifest.json.new" "$PUBLISH/manifest.json"
  echo "published into $PUBLISH"
fi
