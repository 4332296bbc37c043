#!/usr/bin/env bash
# Workbook readers' memory against the file's size (not a test). Reads one
# worksheet whole with bench-read-workbook (the readers alone, no database)
# and reports each file's size, the peak resident memory, the peak less that
# of reading a tiny workbook (the program's own), and that ÷ the file's size:
#   the 65,535-row benchmark workbook as .xls (BIFF8) and .xlsx, and with
#   65,534 rows as Excel 95;
#   the two .xls shapes that once made the reader's memory or time explode
#   (write_limit_xls.mjs at SCALE, default 40: about 1.4 and 2.1 MB), which
#   must be refused or read within a small multiple of their size;
#   an .xlsx whose worksheet nests 8 million elements (about 60 KB), which
#   once took over a gigabyte and must be refused at once.
#
#   bench/stockimport/memory.sh [SCALE]      (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
BIN="$ROOT/${BUILD_DIR:-build}/bin"
SCALE="${1:-40}"
WORK="$(mktemp -d /tmp/workbook-memory-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
[[ -x "$BIN/bench-read-workbook" ]] || { echo "build first: $BIN/bench-read-workbook is missing" >&2; exit 1; }

# Prints "seconds peak_kib exit_code" of reading worksheet $2 of workbook $1.
read_once() {
  local code=0
  /usr/bin/time -f '%e %M' -o "$WORK/time" "$BIN/bench-read-workbook" "$1" "$2" >"$WORK/out" 2>&1 || code=$?
  echo "$(tail -1 "$WORK/time") $code"
}

FIXTURES=stockimport/tests/fixtures
TZ=UTC node "$FIXTURES/write_bench_xls.mjs" "$WORK/tiny.xls" 1 1
read -r _ base _ < <(read_once "$WORK/tiny.xls" Sheet1)
for name in bench.xls bench.xlsx; do
  TZ=UTC node "$FIXTURES/write_bench_xls.mjs" "$WORK/$name" 65535 1000
done
# BIFF5 records rows in 16 bits: the header and 65,534 rows are its most.
TZ=UTC node "$FIXTURES/write_bench_xls.mjs" "$WORK/bench_excel95.xls" 65534 1000
TZ=UTC node stockimport/tests/workbook/write_limit_xls.mjs "$WORK" "$SCALE"
# The deep .xlsx: the parts of a one-sheet workbook, the worksheet's rows
# followed by 8 million nested elements.
python3 - "$WORK/deep_nesting.xlsx" <<'PY'
import sys, zipfile
main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
package = "http://schemas.openxmlformats.org/package/2006/relationships"
depth = 8_000_000
parts = {
    "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
    "_rels/.rels": f'<?xml version="1.0"?><Relationships xmlns="{package}"><Relationship Id="rId1" '
    f'Type="{rels}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml": f'<?xml version="1.0"?><workbook xmlns="{main}" xmlns:r="{rels}"><sheets>'
    '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": f'<?xml version="1.0"?><Relationships xmlns="{package}"><Relationship Id="rId1" '
    f'Type="{rels}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
    "xl/worksheets/sheet1.xml": f'<?xml version="1.0"?><worksheet xmlns="{main}"><sheetData><row r="1"><c r="A1">'
    '<v>1</v></c></row></sheetData>' + "<x>" * depth + "</x>" * depth + "</worksheet>",
}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as book:
    for name, text in parts.items():
        book.writestr(name, text)
PY

printf 'program alone (a one-row workbook): peak %.1f MB\n' "$(awk -v k="$base" 'BEGIN { print k / 1024 }')"
printf '%-28s %9s %8s %9s %9s %s\n' workbook 'size MB' seconds 'peak MB' 'ratio' outcome
for entry in bench.xls:Sheet1 bench_excel95.xls:Sheet1 bench.xlsx:Sheet1 \
    many_sheets_one_offset.xls:S0 many_xf_long_formats.xls:Sheet1 deep_nesting.xlsx:Sheet1; do
  file="$WORK/${entry%%:*}"
  read -r seconds peak code < <(read_once "$file" "${entry##*:}")
  size=$(stat -c %s "$file")
  outcome=$([[ "$code" == 0 ]] && head -1 "$WORK/out" || echo "refused: $(head -1 "$WORK/out" | sed "s/.*：//")")
  awk -v f="${entry%%:*}" -v s="$size" -v t="$seconds" -v p="$peak" -v b="$base" -v o="$outcome" 'BEGIN {
    printf "%-28s %9.2f %8.2f %9.1f %9.2f %s\n", f, s / 1048576, t, p / 1024, (p - b) * 1024 / s, o }'
done
echo "ratio: (peak - program alone) / file size; target: a small multiple (< 10)"
