// Writes the workbooks that hold our BIFF reader to Excel 95 (BIFF5) and to
// BIFF8 texts cut short:   TZ=UTC node write_reader_excel95.mjs OUT_DIR
// excel95/variety.xls      code page 936: every cell record (LABEL, RSTRING,
//                          RK, MULRK, NUMBER, FORMULA with number, text and
//                          boolean results, BOOLERR), date formats built in and
//                          of the workbook's own (one of them in GBK), and a
//                          worksheet whose name is Chinese.
// excel95/cp1251.xls       code page 1251 (Cyrillic), read through the system.
// excel95/cp_unknown.xls   code page 54321, which no system has, and a text
//                          that needs it.
// excel95/bad_gbk.xls      a LABEL whose bytes are no GBK text.
// excel95/sheet_offset_twice.xls      two BOUNDSHEETs of one offset.
// excel95/sheet_offset_in_globals.xls a BOUNDSHEET pointing into the globals.
// excel95/second_sheet_damaged.xls    Sheet2 holds a LABEL claiming 65,535
//                          characters; Sheet1 is sound (only the sheet asked
//                          for is read).
// excel95/codepage_after_sheets.xls   CODEPAGE 936 after the BOUNDSHEETs (Excel
//                          writes it before them), a sheet name and a number
//                          format in GBK before it.
// cut_short_text.xls       BIFF8: a LABEL and a shared string that declare
//                          more characters than their records hold.
import fs from 'node:fs';
import path from 'node:path';
import {
  blank, bookStream, boolErr, codePage, compoundFile, dateMode, dimensions5, dimensions8, encode, excel95Globals,
  format5, formula, label5, label8, labelSst, mulrk, number, rk, rstring5, sst, string5, xf5, xf8,
} from '../fixtures/biff_writer.mjs';
import { dayCount } from '../fixtures/xls_writer.mjs';

const outDir = process.argv[2];
if (!outDir) {
  console.error('usage: TZ=UTC node write_reader_excel95.mjs OUT_DIR');
  process.exit(2);
}
fs.mkdirSync(path.join(outDir, 'excel95'), { recursive: true });
const write = (name, stream, streamName = 'Book') => fs.writeFileSync(path.join(outDir, name),
  compoundFile(streamName, stream));
const gbk = (text) => encode(text, 'gbk');

// XFs: 0-15 styles, 16 general, 17 built-in 14 (m/d/yy), 18 yyyy-mm-dd hh:mm:ss,
// 19 yyyy"年"m"月"d"日" (GBK), 20 0.00"天" (no date: its d is quoted).
function varietyGlobals() {
  return [codePage(936), dateMode(false), format5(164, Buffer.from('yyyy-mm-dd hh:mm:ss')),
    format5(165, gbk('yyyy"年"m"月"d"日"')), format5(166, gbk('0.00"天"')),
    ...Array.from({ length: 16 }, () => xf5(0)), xf5(0), xf5(14), xf5(164), xf5(165), xf5(166)];
}

// Sheet "Cells": 名称 | 值 | 其他, one case a row.
const cases = [
  ['label gbk', (r) => [label5(r, 1, 16, gbk('阿莫西林胶囊'))]],
  ['rstring', (r) => [rstring5(r, 1, 16, gbk('维生素C片'))]],
  ['rk integer', (r) => [rk(r, 1, 16, 1001)]],
  ['rk hundredths', (r) => [rk(r, 1, 16, 7.77)]],
  ['number', (r) => [number(r, 1, 16, 1234.5678)]],
  ['mulrk', (r) => [mulrk(r, 1, 16, [12.5, 3])]],
  ['formula number', (r) => [formula(r, 1, 16, 42.25)]],
  ['formula text', (r) => [formula(r, 1, 16, 'text'), string5(gbk('批号B1'))]],
  ['formula boolean', (r) => [formula(r, 1, 16, true)]],
  ['error', (r) => [boolErr(r, 1, 16, 0x07, true)]],
  ['boolean', (r) => [boolErr(r, 1, 16, 1, false)]],
  ['date built in', (r) => [number(r, 1, 17, dayCount('2026-05-01'))]],
  ['date of its own', (r) => [rk(r, 1, 19, dayCount('2027-01-31'))]],
  ['datetime', (r) => [number(r, 1, 18, dayCount('2026-05-01 10:30:00'))]],
  ['quoted d', (r) => [number(r, 1, 20, 0.5)]],
  ['zero date', (r) => [rk(r, 1, 17, 0)]],
  ['negative', (r) => [rk(r, 1, 16, -3)]],
  ['blank', (r) => [blank(r, 1, 16)]],
];
const cells = [dimensions5(0, cases.length + 1, 3), label5(0, 0, 16, gbk('名称')), label5(0, 1, 16, gbk('值')),
  label5(0, 2, 16, gbk('其他'))];
cases.forEach(([name, make], i) => cells.push(label5(i + 1, 0, 16, Buffer.from(name)), ...make(i + 1)));
const stock = [dimensions5(0, 2, 1), label5(0, 0, 16, gbk('药品编码')), label5(1, 0, 16, gbk('C1'))];
write('excel95/variety.xls', bookStream(5, varietyGlobals(), [{ name: Buffer.from('Cells'), records: cells },
  { name: gbk('库存'), records: stock }]));

const oneText = (bytes) => [dimensions5(0, 1, 1), label5(0, 0, 16, bytes)];
write('excel95/cp1251.xls', bookStream(5, excel95Globals(1251),
  [{ name: encode('Лист1', 'windows-1251'), records: oneText(encode('Аспирин', 'windows-1251')) }]));
write('excel95/cp_unknown.xls', bookStream(5, excel95Globals(54321),
  [{ name: Buffer.from('Sheet1'), records: oneText(Buffer.from([0x41, 0xe9])) }]));
write('excel95/bad_gbk.xls', bookStream(5, excel95Globals(936),
  [{ name: Buffer.from('Sheet1'), records: oneText(Buffer.from([0x41, 0xff, 0xff])) }]));
const two = [{ name: Buffer.from('Sheet1'), records: oneText(Buffer.from('A')) },
  { name: Buffer.from('Sheet2'), records: oneText(Buffer.from('B')) }];
write('excel95/sheet_offset_twice.xls', bookStream(5, excel95Globals(936), two,
  { positions: (i, offsets) => offsets[0] }));
write('excel95/second_sheet_damaged.xls', bookStream(5, excel95Globals(936), [two[0],
  { name: Buffer.from('Sheet2'), records: [dimensions5(0, 1, 1), label5(0, 0, 16, Buffer.from('B'), 65535)] }]));
const late = [dimensions5(0, 2, 2), label5(0, 0, 16, gbk('药品编码')), label5(0, 1, 16, gbk('有效期至')),
  label5(1, 0, 16, gbk('阿莫西林')), rk(1, 1, 17, dayCount('2027-01-31'))];
write('excel95/codepage_after_sheets.xls', bookStream(5, [dateMode(false), format5(164, gbk('yyyy"年"m"月"d"日"')),
  ...Array.from({ length: 16 }, () => xf5(0)), xf5(0), xf5(164)], [{ name: gbk('库存'), records: late }],
  { afterSheets: [codePage(936)] }));
write('excel95/sheet_offset_in_globals.xls', bookStream(5, excel95Globals(936), two,
  { positions: (i, offsets) => (i === 1 ? 0 : offsets[i]) }));

// BIFF8: the LABEL declares 40 characters and holds 12; the shared string
// declares 50 and holds 11 (the SST's last); a 16-bit LABEL holds half a
// character more than its whole ones.
const cut = [dimensions8(0, 4, 2), labelSst(0, 0, 16, 0), labelSst(0, 1, 16, 1),
  label8(1, 0, 16, 'label cut'), label8(1, 1, 16, 'Paracetamol ', 40),
  label8(2, 0, 16, 'shared cut'), labelSst(2, 1, 16, 2),
  label8(3, 0, 16, 'wide cut')];
const wide = label8(3, 1, 16, '阿莫西林', 9);
cut.push(Buffer.concat([wide.subarray(0, 2), Buffer.from([wide.readUInt16LE(2) + 1, 0]), wide.subarray(4),
  Buffer.from([0x3f])]));
write('cut_short_text.xls', bookStream(8, [sst([{ text: '名称' }, { text: '值' }, { text: 'Ibuprofen é', count: 50 }]),
  ...Array.from({ length: 17 }, () => xf8(0))], [{ name: 'Sheet1', records: cut }]), 'Workbook');
