// Writes the BIFF8 workbooks our reader is held to:
//   TZ=UTC node write_reader_xls.mjs OUT_DIR
// variety.xls  a mid-size worksheet of every cell kind the reader meets: numbers,
//              date, time and custom formats, booleans, errors, gaps, and a long
//              shared-string table (Latin-1, Chinese, surrogate pairs, long texts)
//              rewritten the way Excel stores it: 8-bit strings where they fit,
//              formatting runs and phonetic data, strings split across CONTINUE
//              records (each continuation with its own 8-/16-bit flag).
// labels.xls   text cells as LABEL records instead of shared strings.
// date1904.xls date cells of a workbook in the 1904 date system.
// other_writers/ what other writers leave:
// short_bof.xls    BOF records in the short form some exporting programs write
//              (8 bytes: version, type, build and year; no history flags).
// root_size_*.xls  a workbook small enough for the mini stream, whose root entry
//              declares another size than its sector chain holds (none, too
//              little, too much), as some writers leave it.
// hard_cells.xls what readers are easily wrong about: 8-bit strings that go
//              on as 16-bit after a CONTINUE, error cells, dates after
//              2100-02-28 (2100 is no leap year) and beyond 9999-12-31.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { dayCount, toSheet } from '../fixtures/xls_writer.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const XLSX = createRequire(path.join(repoRoot, 'package.json'))('xlsx');

const outDir = process.argv[2];
if (!outDir) {
  console.error('usage: TZ=UTC node write_reader_xls.mjs OUT_DIR');
  process.exit(2);
}

const number = (v, z) => ({ t: 'n', v, ...(z ? { z } : {}) });
const DAY = 1 / 86400;
const DATE_SERIALS = [0, 1, 59, 60, 61, 366, 45000.25, 46143, 46143.99999, -1, -0.5, 73050,
  73109, 0.75];
const DATETIME_SERIALS = [46143.4375, 46143 + 0.4 * DAY, 46143 + 0.5 * DAY, 46143 + 0.6 * DAY, 46143 + 86399.9 * DAY,
  1.5, 0.25];
const FORMATS = ['m/d/yy', 'd-mmm-yy', 'h:mm', 'm/d/yy h:mm', 'mm:ss', '[h]:mm:ss', 'h:mm:ss', 'd/m/yy h:mm',
  'yyyy"年"m"月"d"日"', 'hh:mm AM/PM', '0.00', '"y"0', '\\d0', '#,##0 "days"', '[Red]0.0', 'General'];
const NUMBERS = [0, 1, -1, 12.5, 0.1, 1e21, 1e-7, 123456789.125, -0.000001, 65535, 2 ** 31, -(2 ** 40)];

function longText(i) {
  const base = i % 3 === 0 ? '阿莫西林胶囊说明' : i % 3 === 1 ? 'Ibuprofen café Müller ' : 'Paracetamol 💊 ';
  return `${i}:` + base.repeat(20 + (i % 40));
}

function varietyRows(count) {
  const rows = [['名称', '文本', '数字', '日期', '日期时间', '格式', '其他']];
  for (let i = 0; i < count; ++i) {
    const text = i % 10 === 0 ? longText(i) : i % 4 === 0 ? `药品${i}号` : i % 4 === 1 ? `item ${i} é` : `plain ${i}`;
    const other = [true, false, null, ''][i % 4];
    rows.push([
      `row ${i}`,
      i % 13 === 12 ? null : text,
      number(NUMBERS[i % NUMBERS.length] + (i % 7 === 0 ? i : 0)),
      number(DATE_SERIALS[i % DATE_SERIALS.length], 'yyyy-mm-dd'),
      number(DATETIME_SERIALS[i % DATETIME_SERIALS.length], 'yyyy-mm-dd hh:mm:ss'),
      number(46143.5 + i, FORMATS[i % FORMATS.length]),
      typeof other === 'boolean' ? { t: 'b', v: other } : other,
    ]);
  }
  rows.push([], [], ['last row']);
  return rows;
}

// Turns JSON-like rows (SheetJS cells allowed as they are) into a worksheet.
function sheetOf(rows) {
  const plain = rows.map((row) => row.map((v) => (v && typeof v === 'object' && 't' in v ? '\u0000' : v)));
  const ws = toSheet(plain);
  rows.forEach((row, r) => row.forEach((v, c) => {
    if (v && typeof v === 'object' && 't' in v) ws[XLSX.utils.encode_cell({ r, c })] = v;
  }));
  return ws;
}

function render(sheets, { sst = true, date1904 = false } = {}) {
  const wb = XLSX.utils.book_new();
  for (const [name, rows] of sheets) XLSX.utils.book_append_sheet(wb, sheetOf(rows), name);
  if (date1904) wb.Workbook = { WBProps: { date1904: true } };
  return XLSX.write(wb, { type: 'buffer', bookType: 'biff8', bookSST: sst });
}

function records(stream) {
  const list = [];
  for (let pos = 0; pos + 4 <= stream.length;) {
    const type = stream.readUInt16LE(pos);
    const length = stream.readUInt16LE(pos + 2);
    list.push({ type, data: stream.subarray(pos + 4, pos + 4 + length) });
    pos += 4 + length;
  }
  return list;
}

function record(type, data) {
  const head = Buffer.alloc(4);
  head.writeUInt16LE(type, 0);
  head.writeUInt16LE(data.length, 2);
  return Buffer.concat([head, data]);
}

// The shared strings of an SST written by SheetJS (all 16-bit, one record or
// CONTINUEs split between strings).
function readSst(parts) {
  const data = Buffer.concat(parts);
  const strings = [];
  const unique = data.readUInt32LE(4);
  let pos = 8;
  for (let i = 0; i < unique; ++i) {
    const count = data.readUInt16LE(pos);
    strings.push(data.subarray(pos + 3, pos + 3 + 2 * count).toString('utf16le'));
    pos += 3 + 2 * count;
  }
  return { total: data.readUInt32LE(0), strings };
}

// SST + CONTINUE records of `strings`, no record longer than `limit` bytes;
// with `switchWidth`, some 8-bit strings go on as 16-bit after a split.
function writeSst(total, strings, limit, switchWidth) {
  const out = [];
  let current = [];
  let length = 0;
  const flush = () => { out.push(Buffer.concat(current)); current = []; length = 0; };
  const put = (buffer) => { current.push(buffer); length += buffer.length; };
  const head = Buffer.alloc(8);
  head.writeUInt32LE(total, 0);
  head.writeUInt32LE(strings.length, 4);
  put(head);
  strings.forEach((text, i) => {
    const units = Array.from({ length: text.length }, (_, k) => text.charCodeAt(k));
    let wide = units.some((u) => u > 0xff);
    const runs = i % 7 === 3 ? 2 : 0;
    const phonetic = i % 11 === 5 ? 10 : 0;
    const header = Buffer.alloc(3 + (runs ? 2 : 0) + (phonetic ? 4 : 0));
    header.writeUInt16LE(units.length, 0);
    header.writeUInt8((wide ? 1 : 0) | (runs ? 8 : 0) | (phonetic ? 4 : 0), 2);
    if (runs) header.writeUInt16LE(runs, 3);
    if (phonetic) header.writeUInt32LE(phonetic, 3 + (runs ? 2 : 0));
    if (length + header.length + 2 > limit) flush();
    put(header);
    for (let k = 0; k < units.length;) {
      const width = wide ? 2 : 1;
      const room = Math.floor((limit - length) / width);
      if (room <= 0) {
        flush();
        // Continued 8-bit strings sometimes go on as 16-bit: the flag decides.
        if (switchWidth && !wide && i % 5 === 0) wide = true;
        put(Buffer.from([wide ? 1 : 0]));
        continue;
      }
      const take = Math.min(room, units.length - k);
      const chunk = Buffer.alloc(take * width);
      for (let j = 0; j < take; ++j) {
        if (wide) chunk.writeUInt16LE(units[k + j], 2 * j);
        else chunk.writeUInt8(units[k + j], j);
      }
      put(chunk);
      k += take;
    }
    const tail = Buffer.alloc(4 * runs + phonetic, 0x5a);
    for (let t = 0; t < tail.length;) {
      const room = limit - length;
      if (room <= 0) { flush(); continue; }
      put(tail.subarray(t, t + room));
      t += room;
    }
  });
  flush();
  return Buffer.concat(out.map((data, i) => record(i === 0 ? 0x00fc : 0x003c, data)));
}

// The workbook with its SST rewritten by writeSst and the sheet positions moved.
function rewriteSst(buffer, limit, switchWidth = false) {
  const cfb = XLSX.CFB.read(buffer, { type: 'buffer' });
  const entry = XLSX.CFB.find(cfb, 'Workbook');
  const stream = Buffer.from(entry.content);
  const list = records(stream);
  const at = list.findIndex((r) => r.type === 0x00fc);
  let end = at + 1;
  while (list[end].type === 0x003c) ++end;
  const { total, strings } = readSst(list.slice(at, end).map((r) => r.data));
  const sst = writeSst(total, strings, limit, switchWidth);
  const oldLength = list.slice(at, end).reduce((n, r) => n + 4 + r.data.length, 0);
  const delta = sst.length - oldLength;
  const out = list.map((r, i) => {
    if (i === at) return sst;
    if (i > at && i < end) return Buffer.alloc(0);
    if (r.type === 0x0085) {
      const data = Buffer.from(r.data);
      data.writeUInt32LE(data.readUInt32LE(0) + delta, 0);
      return record(r.type, data);
    }
    return record(r.type, r.data);
  });
  entry.content = Buffer.concat(out);
  entry.size = entry.content.length;
  return XLSX.CFB.write(cfb, { type: 'buffer' });
}

// The workbook with each record of its Workbook stream passed through
// `rewrite` (type, data) -> data, and the sheet positions of its BOUNDSHEET
// records moved to where their BOF records now stand.
function rewriteRecords(buffer, rewrite) {
  const cfb = XLSX.CFB.read(buffer, { type: 'buffer' });
  const entry = XLSX.CFB.find(cfb, 'Workbook');
  const list = records(Buffer.from(entry.content));
  const moved = new Map();
  let oldAt = 0;
  let newAt = 0;
  const rewritten = list.map((r) => {
    const data = rewrite(r.type, Buffer.from(r.data));
    moved.set(oldAt, newAt);
    oldAt += 4 + r.data.length;
    newAt += 4 + data.length;
    return { type: r.type, data };
  });
  for (const r of rewritten) if (r.type === 0x0085) r.data.writeUInt32LE(moved.get(r.data.readUInt32LE(0)), 0);
  entry.content = Buffer.concat(rewritten.map((r) => record(r.type, r.data)));
  entry.size = entry.content.length;
  return XLSX.CFB.write(cfb, { type: 'buffer' });
}

// `file` (a compound file of 512-byte sectors) with the size field of its root
// directory entry set to `size`.
function withRootSize(file, size) {
  const out = Buffer.from(file);
  const directory = 512 * (out.readUInt32LE(0x30) + 1);
  if (out.readUInt8(directory + 0x42) !== 5) throw new Error('no root entry first');
  out.writeUInt32LE(size, directory + 0x78);
  return out;
}

// A stock list of the import's shape, small enough to be kept in the mini stream.
const stockRows = [['药品编码', '数量', '有效期至', '批号', '进价', '生产日期'],
  ['1001', 10, number(dayCount('2027-01-31'), 'yyyy-mm-dd'), 'S1', 2.5, number(dayCount('2025-01-01'), 'yyyy-mm-dd')],
  ['1002', 4, number(dayCount('2027-06-30'), 'yyyy-mm-dd'), 'S2', 1.25, null]];

fs.mkdirSync(outDir, { recursive: true });
const otherWriters = path.join(outDir, 'other_writers');
fs.mkdirSync(otherWriters, { recursive: true });
fs.writeFileSync(path.join(otherWriters, 'short_bof.xls'), rewriteRecords(render([['Sheet1', stockRows], ['库存', stockRows]]),
  (type, data) => (type === 0x0809 ? data.subarray(0, 8) : data)));
const small = render([['Sheet1', stockRows]]);
const smallRootSize = XLSX.CFB.read(small, { type: 'buffer' }).FileIndex[0].size;
if (!(smallRootSize > 0)) throw new Error('the small workbook is not in the mini stream');
for (const [name, size] of [['none', 0], ['short', 64], ['long', smallRootSize + 4096]])
  fs.writeFileSync(path.join(otherWriters, `root_size_${name}.xls`), withRootSize(small, size));
const variety = varietyRows(3000);
fs.writeFileSync(path.join(outDir, 'variety.xls'),
  rewriteSst(render([['Variety', variety], ['Small', [['药品编码', '数量'], ['A1', 3]]]]), 1500));
const beyond = [['名称', '值'], ['division by zero', { t: 'e', v: 0x07 }], ['not available', { t: 'e', v: 0x2a }],
  ['after 2100', number(dayCount('2100-03-01'), 'yyyy-mm-dd')],
  ['last day', number(dayCount('9999-12-31') + 0.5, 'yyyy-mm-dd hh:mm:ss')],
  ['beyond 9999', number(dayCount('9999-12-31') + 1, 'yyyy-mm-dd')]];
for (let i = 0; i < 40; ++i) beyond.push([`text ${i}`, `${i} ` + 'café crème '.repeat(30 + i)]);
fs.writeFileSync(path.join(outDir, 'hard_cells.xls'), rewriteSst(render([['Cells', beyond]]), 700, true));
fs.writeFileSync(path.join(outDir, 'labels.xls'), render([['Labels', varietyRows(400)]], { sst: false }));
const offset1904 = 1462;
const dates1904 = [['名称', '日期', '日期时间']];
for (const [name, date, datetime] of [['may first', '2026-05-01', '2026-05-01 10:30:00'],
  ['new year', '2000-01-01', '1999-12-31 23:59:59'], ['early', '1904-01-02', '1904-01-01 12:00:00']]) {
  dates1904.push([name, number(dayCount(date) - offset1904, 'yyyy-mm-dd'),
    number(dayCount(datetime) - offset1904, 'yyyy-mm-dd hh:mm:ss')]);
}
const filler = Array.from({ length: 80 }, (_, i) => [`filler ${i} `.padEnd(64, '.')]);
fs.writeFileSync(path.join(outDir, 'date1904.xls'), render([['Dates', dates1904], ['_padding', filler]],
  { date1904: true }));
