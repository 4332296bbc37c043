// Writes encrypted.xlsx as a password-protected .xlsx is stored: a compound
// file with the streams EncryptionInfo and EncryptedPackage (here filled with
// fixed bytes; the reader must only recognise the container).
//   node write_encrypted_xlsx.mjs OUT.xlsx
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const XLSX = createRequire(path.join(repoRoot, 'package.json'))('xlsx');

const out = process.argv[2];
if (!out) {
  console.error('usage: node write_encrypted_xlsx.mjs OUT.xlsx');
  process.exit(2);
}
const filled = (size, seed) => Buffer.from(Array.from({ length: size }, (_, i) => (i * 31 + seed) & 0xff));
const cfb = XLSX.CFB.utils.cfb_new();
XLSX.CFB.utils.cfb_add(cfb, 'EncryptionInfo', filled(1024, 4));
XLSX.CFB.utils.cfb_add(cfb, 'EncryptedPackage', filled(8192, 7));
fs.writeFileSync(out, XLSX.CFB.write(cfb, { type: 'buffer', fileType: 'cfb' }));
