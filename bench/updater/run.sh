#!/usr/bin/env bash
# Download benchmark of the updater (not a test; run by hand):
#   bench/updater/run.sh [size-in-MB, default 300]
# Publishes a signed update folder whose manifest lists one big file on nginx
# at 127.0.0.1 (the test services' nginx when the env file that
# `scripts/services start DIR` writes, DIR/env, is sourced; otherwise one of
# its own), builds qlupdate-cli with a throw-away key
# and this folder as its build settings, and times `qlupdate-cli update`
# against `curl` fetching the same files plus `minisign -V` checking them.
# Targets: at most 1.5 x the curl + minisign time, peak memory under 40 MB.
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
if [[ -n "${CLINIC_TEST_HTTP_URL:-}" && -n "${CLINIC_TEST_HTTP_ROOT:-}" ]]; then
  HTTP_URL="$CLINIC_TEST_HTTP_URL"
  HTTP_ROOT="$CLINIC_TEST_HTTP_ROOT"
  curl -s -o /dev/null --noproxy '*' "$HTTP_URL" || { echo "bench: nginx at $HTTP_URL does not answer" >&2; exit 1; }
else
  PORT=$(( 20000 + RANDOM % 20000 ))
  HTTP_ROOT="$WORK/www"
  HTTP_URL="http://127.0.0.1:$PORT/"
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
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  default_type application/octet-stream;
  sendfile on;
  server { listen 127.0.0.1:$PORT; root $HTTP_ROOT; }
}
CONF
  nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
  OWN_NGINX_PID=$!
  for _ in $(seq 50); do curl -s -o /dev/null --noproxy '*' "$HTTP_URL" && break; sleep 0.1; done
fi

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

# --- the two runs -----------------------------------------------------------
sync
/usr/bin/time -f '%e %M' -o "$WORK/run.time" "$APP/qlupdate-cli" update >/dev/null
[[ -f "$APP/big.dat" ]] || { echo "bench: the update run did not install big.dat" >&2; exit 1; }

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
awk -v r="$RUN_S" -v rk="$RUN_KB" -v b="$BASE_S" -v bk="$BASE_KB" -v mb="$SIZE_MB" 'BEGIN {
  ratio = (b > 0) ? r / b : 0
  printf "qlupdate-cli update : %6.2f s, peak memory %6.1f MB\n", r, rk / 1024
  printf "curl + minisign -V  : %6.2f s, peak memory %6.1f MB (largest single process)\n", b, bk / 1024
  printf "time ratio          : %6.2f (target <= 1.5)   %s\n", ratio, (ratio <= 1.5 ? "ok" : "MISSED")
  printf "peak memory         : %6.1f MB (target < 40)   %s\n", rk / 1024, (rk < 40 * 1024 ? "ok" : "MISSED")
  printf "file size           : %d MB\n", mb
}'
