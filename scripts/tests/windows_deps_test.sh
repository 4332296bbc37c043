#!/usr/bin/env bash
# The binary cache of scripts/windows-deps, restored into an empty cache
# folder from a copy of the shared archives (one small part, tomcrypt): a
# sound archive is restored; a damaged, truncated or unlisted one ends the
# script with status 1 and a line naming the archive, and leaves no part
# folder behind; a part marked --no-build that is not in the cache ends it
# with status 3 and one line.
#
# Usage: windows_deps_test.sh [BINARY_CACHE]  (default: ../shared/windows-parts
# beside the project, or $CLINIC_WINDOWS_PARTS). Exits 77 (skipped) when the
# binary cache or Debian's source lists (scripts/setup-windows) are missing.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
PARTS_DIR="${1:-${CLINIC_WINDOWS_PARTS:-$ROOT/../shared/windows-parts}}"
PART=tomcrypt

if [[ ! -f "$PARTS_DIR/SHA256SUMS" ]] || ! ls "$PARTS_DIR/$PART"-*.tar.xz >/dev/null 2>&1; then
  echo "skipped: no binary cache at $PARTS_DIR"
  exit 77
fi
if ! apt-cache showsrc libsodium 2>/dev/null | grep '^Version:' >/dev/null; then
  echo "skipped: no deb-src entries (scripts/setup-windows adds them)"
  exit 77
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0

# run_case <name> <expected status> <expected text> <archive edit>: restores
# the part from a fresh copy of the binary cache, edited by <archive edit>
# (a shell command run in the copy, $A naming the part's archive), into a
# fresh cache folder.
run_case() {
  local name="$1" want_status="$2" want_text="$3" edit="$4"
  local copy="$WORK/$name/parts" cache="$WORK/$name/cache" output status
  mkdir -p "$copy"
  cp "$PARTS_DIR/SHA256SUMS" "$PARTS_DIR/$PART"-*.tar.xz "$copy/"
  chmod u+w "$copy"/*
  (cd "$copy" && A="$(ls "$PART"-*.tar.xz)" && eval "$edit")
  output="$(CLINIC_WINDOWS_CACHE="$cache" "$ROOT/scripts/windows-deps" --restore-from "$copy" \
    --no-build "$PART" "$PART" 2>&1)"
  status=$?
  local problems=()
  [[ "$status" == "$want_status" ]] || problems+=("status $status, want $want_status")
  [[ "$output" == *"$want_text"* ]] || problems+=("output lacks \"$want_text\"")
  if [[ "$want_status" == 0 ]]; then
    [[ -f "$(echo "$cache"/parts/"$PART"-*/lib/libtomcrypt.a)" ]] || problems+=("part not restored")
  else
    ! ls -d "$cache"/parts/"$PART"-* >/dev/null 2>&1 || problems+=("a part folder was left")
  fi
  ! ls -d "$cache"/parts/.tmp-* >/dev/null 2>&1 || problems+=("a temporary folder was left")
  if ((${#problems[@]})); then
    echo "FAIL $name: ${problems[*]}"
    echo "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

run_case sound 0 "restored from" "true"
run_case flipped-byte 1 "damaged (its SHA-256" \
  'printf "\x00" | dd of="$A" bs=1 seek=1000 conv=notrunc status=none'
run_case truncated-and-relisted 1 "damaged, cannot be unpacked" \
  'head -c 5000 "$A" >t && mv t "$A" && sha256sum "$A" >SHA256SUMS'
run_case unlisted 1 "not listed in" 'grep -v "$A" SHA256SUMS >s; mv s SHA256SUMS'
run_case missing-no-build 3 "not in the binary cache" 'rm "$A"'

((failures == 0))
