// Prints the raw and Brotli-compressed size of each file of the build (as the shell stores them).
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dir = process.argv[2] ?? 'dist';
const files = ['index.html', ...readdirSync(join(dir, 'assets')).map((f) => `assets/${f}`)];
for (const f of files) {
  const raw = readFileSync(join(dir, f));
  const br = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length } });
  console.log(`${f.padEnd(32)} ${String(raw.length).padStart(8)} B raw ${String(br.length).padStart(8)} B brotli`);
}
