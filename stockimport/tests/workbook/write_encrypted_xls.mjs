// Writes the password-protected .xls shapes, which our BIFF reader must
// refuse without reading them:   TZ=UTC node write_encrypted_xls.mjs OUT_DIR
// encrypted/biff8_xor.xls            BIFF8, XOR obfuscation
// encrypted/biff8_rc4.xls            BIFF8, RC4
// encrypted/biff8_cryptoapi_rc4.xls  BIFF8, CryptoAPI RC4
// encrypted/biff5_xor.xls            Excel 95 (BIFF5), XOR obfuscation
// Each holds a FILEPASS record right after the globals' BOF, then a small
// stock list (CODEPAGE, formats, shared strings, the worksheet "Sheet1")
// whose record bodies are noise, as the encryption leaves them: read as
// plain records, their sheet names, formats and texts are noise (no sheet
// "Sheet1", or a workbook that looks damaged).
import fs from 'node:fs';
import path from 'node:path';
import {
  bookStream, codePage, compoundFile, dimensions8, encryptedAfterFilePass, excel95Globals,
  excel95SheetRecords, filePass5, filePassCryptoApiRc4, filePassRc4, filePassXor8, labelSst, number, rc4KeyStream, sst,
  xf8, xorKeyStream,
} from '../fixtures/biff_writer.mjs';

const outDir = process.argv[2];
if (!outDir) {
  console.error('usage: TZ=UTC node write_encrypted_xls.mjs OUT_DIR');
  process.exit(2);
}
fs.mkdirSync(path.join(outDir, 'encrypted'), { recursive: true });

const header = ['药品编码', '数量', '有效期至', '批号', '进价', '生产日期'];
const write = (name, streamName, stream, keyAt) => fs.writeFileSync(path.join(outDir, 'encrypted', name),
  compoundFile(streamName, encryptedAfterFilePass(stream, keyAt)));

// BIFF8: the header and one row by shared strings and numbers.
function biff8Stream(filePass) {
  const strings = [...header, '1001', 'B1'].map((text) => ({ text }));
  const globals = [filePass, codePage(1200), ...Array.from({ length: 17 }, () => xf8(0)), sst(strings)];
  const cells = [dimensions8(0, 2, 6), ...header.map((_, c) => labelSst(0, c, 16, c)), labelSst(1, 0, 16, 6),
    number(1, 1, 16, 10), labelSst(1, 3, 16, 7), number(1, 4, 16, 2.5)];
  return bookStream(8, globals, [{ name: 'Sheet1', records: cells }]);
}
write('biff8_xor.xls', 'Workbook', biff8Stream(filePassXor8()), xorKeyStream);
write('biff8_rc4.xls', 'Workbook', biff8Stream(filePassRc4()), rc4KeyStream);
write('biff8_cryptoapi_rc4.xls', 'Workbook', biff8Stream(filePassCryptoApiRc4()), rc4KeyStream);

// BIFF5: texts in GBK, code page 936.
const rows = [header, ['1001', 10, null, 'B1', 2.5]];
write('biff5_xor.xls', 'Book', bookStream(5, [filePass5(), ...excel95Globals(936)],
  [{ name: Buffer.from('Sheet1'), records: excel95SheetRecords(rows) }]), xorKeyStream);
