#!/usr/bin/env bash
# Download benchmark of the updater (not a test; run by hand):
#   bench/updater/run.sh [size-in-MB, default 300]
# Publishes a signed update folder whose manifest lists one big file on an
# nginx of its own at 127.0.0.1 (its access log counts the body bytes sent),
# builds qlupdate-cli with a throw-away key and this folder as its build
# settings, and
#   - times `qlupdate-cli update` against `curl` fetching the same files plus
#     `minisign -V` checking them. Targets: at most 1.5 x the curl + minisign
#     time, peak memory under 40 MB;
#   - runs the update a second time on the same installation (an unchanged
#     release). Target: under 1% of the first run's bytes sent;
#   - runs it in a fresh installation with nginx throttled, kills it once 60%
#     of the big file has arrived, and runs it again at full speed. Target:
#     the resumed run sends at most 45% of the file's size.
#
# Note: the update run stops every process named Update.exe, ZAdede.exe and
# QlUpdate.exe on this machine, as it does on a clinic's workstation.
set -euo pipefail

SIZE_MB="${1:-300}"
REPO="$(cd "$(dirname "$0")/../.." && pwd)"
WORK="$(mktemp -d /tmp/qlupdate-bench.XXXXXX)"
BUILD="${QLUPDATE_BENCH_BUILD:-/tmp/qlupdate-bench-build}"
OWN_NGINX_PID=""

cleanup() {
  if [[ -n "$OWN_NGINX_PID" ]]; then kill "$OWN_NGINX_PID" 2>/dev/null || true; fi
  if [[ -n "${SITE_DIR:-}" ]]; then rm -rf "$SITE_DIR"; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

for tool in minisign curl nginx cmake /usr/bin/time iconv; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

# --- the web server ---------------------------------------------------------
# While $HTTP_ROOT/.slow exists, nginx sends at 30 MB/s, so that a run can be
# cut part-way through the big file.
PORT=$(( 20000 + RANDOM % 20000 ))
HTTP_ROOT="$WORK/www"
HTTP_URL="http://127.0.0.1:$PORT/"
ACCESS_LOG="$WORK/nginx/logs/access.log"
mkdir -p "$HTTP_ROOT" "$WORK/nginx/logs"
# nginx's workers run as another user: they must reach the web root.
chmod a+x "$WORK"
chmod a+rx "$HTTP_ROOT"
cat > "$WORK/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 64; }
http {
  log_format bytes '\$status \$body_bytes_sent \$request';
  access_log $ACCESS_LOG bytes;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$PORT;
    root $HTTP_ROOT;
    location / {
      if (-f \$document_root/.slow) { set \$limit_rate 31457280; }
    }
  }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
OWN_NGINX_PID=$!
for _ in $(seq 50); do curl -s -o /dev/null --noproxy '*' "$HTTP_URL" && break; sleep 0.1; done

# The body bytes nginx has sent so far (every answer logged).
sent_bytes() { awk '{ n += $2 } END { printf "%d", n }' "$ACCESS_LOG" 2>/dev/null || echo 0; }

# --- a signed update folder -------------------------------------------------
SITE_NAME="bench-$(basename "$WORK")"
SITE_DIR="$HTTP_ROOT/$SITE_NAME"
FOLDER="$SITE_DIR/DownLoad/Access_mzsf"
SUPPORT_SITE="${HTTP_URL%/}/$SITE_NAME"
mkdir -p "$FOLDER"
chmod -R a+rX "$SITE_DIR"

minisign -G -W -p "$WORK/key.pub" -s "$WORK/key.sec" >/dev/null
PUBLIC_KEY="$(sed -n 2p "$WORK/key.pub")"
NOTES_NAME="$(printf '升级说明.txt' | iconv -f UTF-8 -t GBK)"

printf '[date1]\r\ndate2=2030-1-1\r\n[ver]\r\nver1=V9.9\r\n[UPfile1]\r\nUPfile1=big.da_\r\n[hz1]\r\nhz1=dat\r\n' \
  > "$FOLDER/Update.txt"
printf 'bench notes\r\n' > "$FOLDER/$NOTES_NAME"
printf '#!/bin/sh\nexit 0\n' > "$FOLDER/update.exe"
printf 'main program\n' > "$FOLDER/ZAdede.exe"
echo "bench: writing a ${SIZE_MB} MB file"
head -c "$((SIZE_MB * 1024 * 1024))" /dev/urandom > "$FOLDER/big.da_"
FILES=(Update.txt "$NOTES_NAME" update.exe ZAdede.exe big.da_)
for f in "${FILES[@]}"; do minisign -S -s "$WORK/key.sec" -m "$FOLDER/$f" >/dev/null; done
chmod -R a+rX "$SITE_DIR"

# --- qlupdate-cli built for this folder and key ------------------------------
echo "bench: building qlupdate-cli in $BUILD"
cmake -S "$REPO" -B "$BUILD" -DCLINIC_BUILD_APPS=OFF -DCMAKE_BUILD_TYPE=Release \
  "-DSupportSite=$SUPPORT_SITE" "-DUpdatePublicKey=$PUBLIC_KEY" >/dev/null
cmake --build "$BUILD" --target qlupdate-cli -j"$(nproc)" >/dev/null
APP="$WORK/app"
mkdir -p "$APP"
cp "$BUILD/bin/qlupdate-cli" "$APP/"

# --- the runs ---------------------------------------------------------------
sync
BEFORE=$(sent_bytes)
/usr/bin/time -f '%e %M' -o "$WORK/run.time" "$APP/qlupdate-cli" update >/dev/null
[[ -f "$APP/big.dat" ]] || { echo "bench: the update run did not install big.dat" >&2; exit 1; }
sleep 0.2  # nginx writes its log line once the connection is done
FIRST_BYTES=$(( $(sent_bytes) - BEFORE ))

# The same release again, on the same installation.
BEFORE=$(sent_bytes)
"$APP/qlupdate-cli" update >/dev/null 2>&1 || true
sleep 0.2
SECOND_BYTES=$(( $(sent_bytes) - BEFORE ))

# A fresh installation, cut at 60% of the big file, then resumed.
APP2="$WORK/app2"
mkdir -p "$APP2"
cp "$BUILD/bin/qlupdate-cli" "$APP2/"
BIG_BYTES=$(stat -c %s "$FOLDER/big.da_")
touch "$HTTP_ROOT/.slow"
"$APP2/qlupdate-cli" update >/dev/null 2>&1 &
CUT_PID=$!
CUT_AT=0
while kill -0 "$CUT_PID" 2>/dev/null; do
  PART=$(find "$APP2" -maxdepth 1 -name 'big.da_.*' -printf '%s\n' 2>/dev/null | sort -n | tail -1)
  if [[ -n "$PART" && "$PART" -ge $(( BIG_BYTES * 6 / 10 )) ]]; then
    kill -9 "$CUT_PID" 2>/dev/null || true
    CUT_AT=$PART
    break
  fi
  sleep 0.02
done
wait "$CUT_PID" 2>/dev/null || true
rm -f "$HTTP_ROOT/.slow"
[[ "$CUT_AT" -gt 0 ]] || { echo "bench: the cut run ended before 60% of big.da_ had arrived" >&2; exit 1; }
sleep 0.2
BEFORE=$(sent_bytes)
"$APP2/qlupdate-cli" update >/dev/null 2>&1 || true
[[ -f "$APP2/big.dat" ]] && cmp -s "$APP2/big.dat" "$FOLDER/big.da_" ||
  { echo "bench: the resumed run did not install big.dat whole" >&2; exit 1; }
sleep 0.2
RESUMED_BYTES=$(( $(sent_bytes) - BEFORE ))

BASE="$WORK/baseline"
mkdir -p "$BASE"
cat > "$WORK/baseline.sh" <<SH
set -e
cd "$BASE"
for f in Update.txt "$NOTES_NAME" update.exe ZAdede.exe big.da_; do
  curl -sf --noproxy '*' -o "\$f" "$SUPPORT_SITE/DownLoad/Access_mzsf/\$f"
  curl -sf --noproxy '*' -o "\$f.minisig" "$SUPPORT_SITE/DownLoad/Access_mzsf/\$f.minisig"
  minisign -V -q -P "$PUBLIC_KEY" -m "\$f"
done
SH
sync
/usr/bin/time -f '%e %M' -o "$WORK/base.time" bash "$WORK/baseline.sh"

read -r RUN_S RUN_KB < "$WORK/run.time"
read -r BASE_S BASE_KB < "$WORK/base.time"
awk -v r="$RUN_S" -v rk="$RUN_KB" -v b="$BASE_S" -v bk="$BASE_KB" -v mb="$SIZE_MB" \
  -v first="$FIRST_BYTES" -v second="$SECOND_BYTES" -v big="$BIG_BYTES" -v cut="$CUT_AT" -v resumed="$RESUMED_BYTES" 'BEGIN {
  ratio = (b > 0) ? r / b : 0
  printf "qlupdate-cli update : %6.2f s, peak memory %6.1f MB\n", r, rk / 1024
  printf "curl + minisign -V  : %6.2f s, peak memory %6.1f MB (largest single process)\n", b, bk / 1024
  printf "time ratio          : %6.2f (target <= 1.5)   %s\n", ratio, (ratio <= 1.5 ? "ok" : "MISSED")
  printf "peak memory         : %6.1f MB (target < 40)   %s\n", rk / 1024, (rk < 40 * 1024 ? "ok" : "MISSED")
  printf "file size           : %d MB\n", mb
  share = (first > 0) ? 100 * second / first : 100
  printf "unchanged release   : %d of %d bytes sent again = %.4f%% (target < 1%%)   %s\n", second, first, share, (share < 1 ? "ok" : "MISSED")
  resumedShare = 100 * resumed / big
  printf "resumed after a cut : cut at %.1f%%, the next run sent %d bytes = %.1f%% of the file (target <= 45%%)   %s\n", 100 * cut / big, resumed, resumedShare, (resumedShare <= 45 ? "ok" : "MISSED")
}'
