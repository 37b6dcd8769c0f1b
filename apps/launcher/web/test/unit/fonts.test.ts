// The font stacks are cut to the installed families: the cut keeps the order, the quotes and
// the generic family, and leaves a stack it cannot safely cut as it is.
import { describe, expect, it } from 'vitest';
import { installedStack, stackFamilies } from '../../src/shell/fonts';

const sans = `'Inter', ui-sans-serif, system-ui, -apple-system, 'Segoe UI', sans-serif`;

describe('stackFamilies', () => {
  it.each([
    [sans, [`'Inter'`, 'ui-sans-serif', 'system-ui', '-apple-system', `'Segoe UI'`, 'sans-serif']],
    [`"A, B",  C ,, 'D'`, ['"A, B"', 'C', `'D'`]],
    ['  ', []],
    ['monospace', ['monospace']],
  ])('splits %j', (stack, families) => {
    expect(stackFamilies(stack)).toEqual(families);
  });
});

describe('installedStack', () => {
  const has = (...names: string[]) => (family: string) => names.includes(family);

  it.each([
    ['nothing installed: the generic family', sans, has(), 'sans-serif'],
    ['Inter installed', sans, has(`'Inter'`), `'Inter', sans-serif`],
    ['order kept', sans, has(`'Segoe UI'`, 'system-ui'), `system-ui, 'Segoe UI', sans-serif`],
    ['all installed: the stack as written', sans, has(`'Inter'`, 'ui-sans-serif', 'system-ui', '-apple-system', `'Segoe UI'`), sans],
    ['no generic family: as written', `'Inter', 'Segoe UI'`, has(), `'Inter', 'Segoe UI'`],
    ['generic in any case', `X, Monospace`, has(), 'Monospace'],
  ])('%s', (_, stack, installed, expected) => {
    expect(installedStack(stack, installed)).toBe(expected);
  });

  it('asks about named families only, with the generic family the stack falls back on', () => {
    const asked: [string, string][] = [];
    installedStack(`ui-monospace, 'Cascadia Mono', monospace`, (f, g) => {
      asked.push([f, g]);
      return false;
    });
    expect(asked).toEqual([
      ['ui-monospace', 'monospace'],
      [`'Cascadia Mono'`, 'monospace'],
    ]);
  });
});
