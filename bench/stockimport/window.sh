#!/usr/bin/env bash
# Window against command benchmark (not a test): the same workbook imported
# through StockImport's window (driven by stockimport-window-bench: the window
# shown, the path typed, "确定" clicked) and by stockimport-cli, each into a
# fresh copy of the same SQLCipher database of 5,000 drugs and 100,000 stock
# rows. For 20,000 and 65,535 rows it prints both times and their ratio
# (target: window <= 1.2 x command), with the window on an X server (Xvfb;
# the script runs itself under xvfb-run when no display is set) and on Qt's
# offscreen platform.
#
#   bench/stockimport/window.sh            (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
ROOT="$PWD"
BIN="$ROOT/${BUILD_DIR:-build}/bin"
WORK="$(mktemp -d /tmp/stockimport-window-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

for tool in stockimport-cli stockimport-window-bench make-demo-db; do
  [[ -x "$BIN/$tool" ]] || { echo "build first: $BIN/$tool is missing" >&2; exit 1; }
done

"$BIN/make-demo-db" "$WORK/template" --drugs 5000 --stock-rows 100000 >/dev/null

# A fresh program folder $1 holding stockimport-cli and a copy of the database.
fresh_folder() {
  rm -rf "$1"
  mkdir -p "$1"
  cp -r "$WORK/template/database" "$1/"
  cp "$BIN/stockimport-cli" "$1/"
}

# Prints the seconds command "$@" took; its output goes to $WORK/out.
seconds_of() {
  /usr/bin/time -f '%e' -o "$WORK/time" "$@" >"$WORK/out" 2>&1 || {
    echo "import failed: $*" >&2; tail -3 "$WORK/out" >&2; exit 1; }
  tail -1 "$WORK/time"
}

for rows in 20000 65535; do
  TZ=UTC node stockimport/tests/fixtures/write_bench_xls.mjs "$WORK/bench.xls" "$rows" 1000
  fresh_folder "$WORK/cli"
  cli=$(seconds_of "$WORK/cli/stockimport-cli" --workbook "$WORK/bench.xls")
  printf '%6d rows  stockimport-cli         %6.2f s\n' "$rows" "$cli"
  for platform in xcb offscreen; do
    fresh_folder "$WORK/window"
    window=$(QT_QPA_PLATFORM=$platform seconds_of "$BIN/stockimport-window-bench" "$WORK/window" "$WORK/bench.xls")
    printf '%6d rows  window (%-9s)      %6.2f s  ratio %.2f  (%s)\n' "$rows" "$platform" "$window" \
      "$(awk -v w="$window" -v c="$cli" 'BEGIN { print w / c }')" "$(grep '^status' "$WORK/out" | cut -c8-)"
  done
done
echo "target: ratio <= 1.2"
