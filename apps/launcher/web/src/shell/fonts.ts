// The page's font stacks, cut to the families this machine has before the first render.
//
// The web engine looks each family of a stack up again for every size and weight the page
// uses, and a family that is not installed costs a full font-configuration match each time.
// With the page's stacks (several families of other systems ahead of the generic one) those
// failed lookups were most of the first style resolution. The text looks the same either
// way: a family that is not installed is never used, so the stacks keep the installed
// families in their order and their closing generic family.

/** The generic family names: always there, never looked up by name. */
const GENERIC = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'math',
  'emoji',
  'fangsong',
]);

/** The theme's stacks, custom properties of the document's root. */
export const FONT_STACKS = ['--font-sans', '--font-mono'] as const;

/** The families of a CSS font-family list, each as written (quotes kept), in order. */
export function stackFamilies(stack: string): string[] {
  const out: string[] = [];
  let current = '';
  let quote: string | null = null;
  for (const ch of stack) {
    if (quote !== null) {
      current += ch;
      if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") {
      current += ch;
      quote = ch;
    } else if (ch === ',') {
      if (current.trim() !== '') out.push(current.trim());
      current = '';
    } else {
      current += ch;
    }
  }
  if (current.trim() !== '') out.push(current.trim());
  return out;
}

const isGeneric = (family: string) => GENERIC.has(family.toLowerCase());

/**
 * The stack with only the families `installed` reports, and every generic family; the stack
 * as it stands when it names no generic family (nothing would be left to fall back on) or
 * when nothing is dropped.
 */
export function installedStack(stack: string, installed: (family: string, generic: string) => boolean): string {
  const families = stackFamilies(stack);
  const generic = families.find(isGeneric);
  if (generic === undefined) return stack;
  const kept = families.filter((f) => isGeneric(f) || installed(f, generic));
  return kept.length === families.length ? stack : kept.join(', ');
}

// A family is installed when text set in it, with a generic family behind it, measures other
// than the same text in a generic family of another kind alone: a missing family falls back
// to that generic one. The other kind keeps a monospace family from measuring like the
// monospace generic by chance.
const SAMPLE = 'mmmmmmmmmmlliiWWQ@#0';

/** A test of installed families by the text width they give, or none without a 2D canvas. */
export function measuringTest(doc: Document = document): ((family: string, generic: string) => boolean) | null {
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = doc.createElement('canvas').getContext('2d');
  } catch {
    ctx = null;
  }
  if (!ctx) return null;
  const c = ctx;
  const widths = new Map<string, number>();
  const width = (font: string) => {
    c.font = `40px ${font}`;
    return c.measureText(SAMPLE).width;
  };
  return (family, generic) => {
    const other = generic.toLowerCase() === 'monospace' ? 'serif' : 'monospace';
    let alone = widths.get(other);
    if (alone === undefined) {
      alone = width(other);
      widths.set(other, alone);
    }
    return width(`${family}, ${other}`) !== alone;
  };
}

/**
 * Sets each theme stack on the document's root to its installed families. Leaves the page's
 * stacks as they are where the style sheet is not read yet or the families cannot be measured.
 */
export function keepInstalledFonts(doc: Document = document): void {
  const root = doc.documentElement;
  const style = doc.defaultView?.getComputedStyle(root);
  if (!style) return;
  const stacks = FONT_STACKS.map((name) => [name, style.getPropertyValue(name).trim()] as const).filter(([, s]) => s !== '');
  if (stacks.length === 0) return;
  const installed = measuringTest(doc);
  if (!installed) return;
  for (const [name, stack] of stacks) {
    const kept = installedStack(stack, installed);
    if (kept !== stack) root.style.setProperty(name, kept);
  }
}
