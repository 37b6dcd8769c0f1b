// Outside text (server names, descriptions, owner texts, persona names) must only ever be
// rendered as text, and the page runs under a policy without eval: no source file may use
// an HTML or code sink. The logic in src/lib stays pure: it reaches no command and no store.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';

const sinks = [
  /dangerouslySetInnerHTML/,
  /\.innerHTML\b/,
  /\.outerHTML\b/,
  /insertAdjacentHTML/,
  /document\.write/,
  /createContextualFragment/,
  /\beval\s*\(/,
  /\bnew\s+Function\s*\(/,
  /\bsetTimeout\s*\(\s*['"`]/,
];

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? files(p) : /\.(ts|tsx)$/.test(n) ? [p] : [];
  });
}

it('no source file uses an HTML or code sink', () => {
  const found = files(join(__dirname, '../../src')).flatMap((f) => {
    const text = readFileSync(f, 'utf8');
    return sinks.filter((re) => re.test(text)).map((re) => `${f}: ${re}`);
  });
  expect(found).toEqual([]);
});

it('the pure logic imports only itself and the reply types', () => {
  const found = files(join(__dirname, '../../src/lib')).flatMap((f) =>
    [...readFileSync(f, 'utf8').matchAll(/(?:\bfrom|\bimport)\s*\(?\s*['"]([^'"]+)['"]/g)]
      .map((m) => m[1])
      .filter((source) => !source.startsWith('./') && source !== '../ipc/types')
      .map((source) => `${f}: ${source}`),
  );
  expect(found).toEqual([]);
});
