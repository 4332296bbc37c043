#!/bin/sh
# Writes the .xlsx workbooks of the reader's tests into OUT_DIR:
#   encrypted.xlsx             a password-protected .xlsx (write_encrypted_xlsx.mjs)
#   *_libreoffice.xlsx         the .xls fixtures saved as .xlsx by LibreOffice
#                              Calc, a second real writer besides SheetJS
# Needs node with the repository's node_modules, and soffice (Debian's
# libreoffice-calc-nogui, installed here when missing: only regenerating the
# committed files needs it, so scripts/setup leaves it out).
set -eu
if ! command -v soffice >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libreoffice-calc-nogui
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
node "$here/write_encrypted_xlsx.mjs" "$out/encrypted.xlsx"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in cells layout; do
  cp "$here/../fixtures/$name.xls" "$work/${name}_libreoffice.xls"
done
# variety.xls is left out: LibreOffice drops the texts of its shared strings
# split over CONTINUE records (blank cells in its .xlsx).
for name in labels date1904; do
  cp "$here/data/$name.xls" "$work/${name}_libreoffice.xls"
done
# A profile of its own, so a running office or another user's settings play no part.
HOME="$work" soffice --headless -env:UserInstallation="file://$work/profile" \
  --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir "$out" "$work"/*_libreoffice.xls >/dev/null
