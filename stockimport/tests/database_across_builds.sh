#!/usr/bin/env bash
# A clinic database file made by the Linux build is booked into by the
# Windows build, and the reverse, each then opened again by the other build:
# SQLCipher over libtomcrypt (Windows) and over OpenSSL (Debian) read each
# other's files.
#   database_across_builds.sh WINDOWS_BIN LINUX_BIN
# WINDOWS_BIN holds make-demo-db.exe and stockimport-cli.exe (run with wine),
# LINUX_BIN make-demo-db and stockimport-cli. The workbook is the demo's
# sample, whose drugs the demo database holds.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
WIN_BIN="$1" LINUX_BIN="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
WORKBOOK="$WORK/sample.xls"
TZ=UTC node "$ROOT/stockimport/tests/fixtures/write_xls.mjs" "$WORKBOOK" "$ROOT/stockimport/app/demo/sample_workbook.json"

# Each folder books the same workbook twice, once per build: --again, since
# the second run is meant (the import history beside the program remembers
# the first); --accept-dates, since the sample's dates fall into the past of
# the day the test runs on, and what is tested here is the database file.
import() {  # import <program> <folder>: books WORKBOOK into the folder's database
  cp "$1" "$2/"
  local program="$2/$(basename "$1")"
  if [[ "$program" == *.exe ]]; then
    wine "$program" --workbook "$WORKBOOK" --again --accept-dates
  else
    "$program" --workbook "$WORKBOOK" --again --accept-dates
  fi
}

echo "made by Linux, booked into by Windows, then by Linux"
"$LINUX_BIN/make-demo-db" "$WORK/linux"
import "$WIN_BIN/stockimport-cli.exe" "$WORK/linux"
import "$LINUX_BIN/stockimport-cli" "$WORK/linux"

echo "made by Windows, booked into by Linux, then by Windows"
wine "$WIN_BIN/make-demo-db.exe" "$WORK/windows"
import "$LINUX_BIN/stockimport-cli" "$WORK/windows"
import "$WIN_BIN/stockimport-cli.exe" "$WORK/windows"
