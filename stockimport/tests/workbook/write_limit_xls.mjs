// Writes the two shapes of .xls (BIFF8) that once made the reader's memory or
// time grow far beyond the file's size:
//   TZ=UTC node write_limit_xls.mjs OUT_DIR [SCALE]
// many_sheets_one_offset.xls  500 × SCALE BOUNDSHEETs that all point at one
//                             worksheet of 20 × SCALE rows of 200 MULRK cells
//                             (each once read again for every name).
// many_xf_long_formats.xls    1,000 × SCALE XF records over 100 × SCALE FORMAT
//                             records of 255 characters (once matched each
//                             against each); the last format is a date, and
//                             worksheet "Sheet1" holds a date cell of it.
// The committed ones are of SCALE 1; bench/stockimport/memory.sh writes larger.
import fs from 'node:fs';
import path from 'node:path';
import {
  bookStream, compoundFile, dimensions8, format8, label8, mulrk, number, xf8,
} from '../fixtures/biff_writer.mjs';

const [outDir, scaleArg = '1'] = process.argv.slice(2);
const scale = Number(scaleArg);
if (!outDir || !Number.isInteger(scale) || scale < 1 || scale > 60) {
  console.error('usage: TZ=UTC node write_limit_xls.mjs OUT_DIR [SCALE 1-60]');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
const write = (name, stream) => fs.writeFileSync(path.join(outDir, name), compoundFile('Workbook', stream));
const styles = Array.from({ length: 16 }, () => xf8(0));

const rows = 20 * scale;
const big = [dimensions8(0, rows, 200)];
for (let r = 0; r < rows; ++r) big.push(mulrk(r, 0, 15, Array.from({ length: 200 }, (_, c) => r * 1000 + c)));
const names = Array.from({ length: 500 * scale }, (_, i) => ({ name: `S${i}` }));
write('many_sheets_one_offset.xls', bookStream(8, styles, [{ name: 'S', records: big }],
  { positions: (i, offsets) => offsets[0], extraSheets: names }));

const formatCount = 100 * scale;
const formats = Array.from({ length: formatCount }, (_, i) => (i === formatCount - 1
  ? format8(164 + i, `yyyy-mm-dd${'" "'.repeat(81)}`)
  : format8(164 + i, `0.00"${'x'.repeat(249)}"`)));
const xfs = Array.from({ length: 1000 * scale }, (_, i) => xf8(164 + (i % formatCount)));
const dateXf = 16 + formatCount - 1;
const sheet = [dimensions8(0, 2, 1), label8(0, 0, 15, 'date'), number(1, 0, dateXf, 46143)];
write('many_xf_long_formats.xls', bookStream(8, [...formats, ...styles, ...xfs], [{ name: 'Sheet1', records: sheet }]));
