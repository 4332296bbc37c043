#!/usr/bin/env bash
# Import throughput benchmark (not a test). Generates workbooks of 16,384 and
# 65,535 rows (1,000 drugs × 3 expiry dates × 3 batches), and imports each with
# stockimport-cli into a fresh SQLCipher database holding 5,000 drugs and
# 100,000 stock rows. Reports rows per second, the ratio of the two rates and
# peak memory; then the 65,535-row workbook as .xlsx, its rate against the .xls
# one and its peak memory. With PostgreSQL settings in the environment (the
# CLINIC_TEST_PG_* variables that scripts/services writes), also imports the
# 16,384-row workbook through ODBC.
#
#   bench/stockimport/run.sh            (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
BIN="$ROOT/${BUILD_DIR:-build}/bin"
WORK="$(mktemp -d /tmp/stockimport-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

for tool in stockimport-cli make-demo-db; do
  [[ -x "$BIN/$tool" ]] || { echo "build first: $BIN/$tool is missing" >&2; exit 1; }
done

# Prints "seconds peak_kib" of one import into folder $1 of workbook $2.
import_once() {
  local folder="$1" workbook="$2"
  /usr/bin/time -f '%e %M' -o "$folder/time" "$folder/stockimport-cli" --workbook "$workbook" >"$folder/out" 2>&1 || {
    echo "import failed:" >&2; tail -3 "$folder/out" >&2; exit 1; }
  tail -1 "$folder/time"
}

declare -A RATE
for rows in 16384 65535; do
  dir="$WORK/sqlite-$rows"
  mkdir -p "$dir"
  cp "$BIN/stockimport-cli" "$dir/"
  "$BIN/make-demo-db" "$dir" --drugs 5000 --stock-rows 100000 >/dev/null
  TZ=UTC node stockimport/tests/fixtures/write_bench_xls.mjs "$dir/bench.xls" "$rows" 1000
  read -r seconds peak < <(import_once "$dir" "$dir/bench.xls")
  RATE[$rows]=$(awk -v r="$rows" -v s="$seconds" 'BEGIN { printf "%.0f", r / s }')
  printf 'SQLCipher %6d rows: %6.2f s  %6d rows/s  peak %5.1f MB  (%s)\n' "$rows" "$seconds" "${RATE[$rows]}" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$(tail -2 "$dir/out" | head -1)"
done
awk -v a="${RATE[65535]}" -v b="${RATE[16384]}" 'BEGIN { printf "rate ratio 65535/16384: %.2f (target >= 0.8)\n", a / b }'
echo "targets: >= 9000 rows/s at 65535 rows, peak < 100 MB"

# The 65,535-row workbook as .xlsx, against the .xls rate of this run.
dir="$WORK/sqlite-xlsx"
mkdir -p "$dir"
cp "$BIN/stockimport-cli" "$dir/"
"$BIN/make-demo-db" "$dir" --drugs 5000 --stock-rows 100000 >/dev/null
TZ=UTC node stockimport/tests/fixtures/write_bench_xls.mjs "$dir/bench.xlsx" 65535 1000
read -r seconds peak < <(import_once "$dir" "$dir/bench.xlsx")
xlsx_rate=$(awk -v s="$seconds" 'BEGIN { printf "%.0f", 65535 / s }')
printf 'SQLCipher  65535 rows .xlsx: %6.2f s  %6d rows/s  peak %5.1f MB  (%s)\n' "$seconds" "$xlsx_rate" \
  "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$(tail -2 "$dir/out" | head -1)"
awk -v a="$xlsx_rate" -v b="${RATE[65535]}" 'BEGIN { printf "rate ratio .xlsx/.xls at 65535 rows: %.2f (target >= 0.8)\n", a / b }'
echo "target .xlsx: peak < 100 MB"

if [[ -n "${CLINIC_TEST_PG_HOST:-}" ]]; then
  dir="$WORK/odbc"
  mkdir -p "$dir"
  cp "$BIN/stockimport-cli" "$dir/"
  export PGPASSWORD="$CLINIC_TEST_PG_PASSWORD"
  psql_() { psql -q -h "$CLINIC_TEST_PG_HOST" -p "$CLINIC_TEST_PG_PORT" -U "$CLINIC_TEST_PG_USER" -d "$CLINIC_TEST_PG_DATABASE" "$@"; }
  psql_ -c 'drop table if exists hdmx, hd, kcmx, product'
  psql_ -f stockimport/core/db/schema/postgresql.sql
  psql_ -c "insert into product(proid,name,degree,jhj,cxj,sccj,pzwh)
            select 'D' || lpad(i::text, 5, '0'), '药品' || i, '盒', 1.5, 1.5, '制药厂', '国药准字' || i
            from generate_series(1, 5000) i"
  psql_ -c "insert into kcmx(pkcode,bh,mc,kc,dw,yxq,scrq,gg,ph,cknum)
            select '0001' || lpad(i::text, 6, '0'), 'D' || lpad((i % 5000 + 1)::text, 5, '0'), '药品', 10, '盒',
                   date '2025-01-01' + (i % 700), date '2024-01-01', '*', 'OLD' || (i / 5000), '000'
            from generate_series(1, 100000) i"
  cat > "$dir/StockImport.ini" <<INI
[Database]
ServerDriver=$CLINIC_TEST_PG_DRIVER
ServerHost=$CLINIC_TEST_PG_HOST
ServerPort=$CLINIC_TEST_PG_PORT
ServerUser=$CLINIC_TEST_PG_USER
ServerPassword="$CLINIC_TEST_PG_PASSWORD"
INI
  TZ=UTC node stockimport/tests/fixtures/write_bench_xls.mjs "$dir/bench.xls" 16384 1000
  read -r seconds peak < <(import_once "$dir" "$dir/bench.xls")
  printf 'ODBC/PostgreSQL 16384 rows: %6.2f s  %6.0f rows/s  peak %5.1f MB\n' "$seconds" \
    "$(awk -v s="$seconds" 'BEGIN { print 16384 / s }')" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  psql_ -c 'drop table if exists hdmx, hd, kcmx, product'
fi
