// The share link of a server and the emphasis marks of owner texts. Both read outside text
// (a server's name, an owner's about text) and yield only text: a slug of [a-z0-9-] and
// segments with bold and italic flags, never markup.

/** `{site}/server/{slug-}{address}`: the slug from the name, the address with "." and ":" as "-". */
export function shareLink(name: string, queryAddr: string, site: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .slice(0, 60)
    .replace(/^-+|-+$/g, '');
  const addr = queryAddr.replace(/[.:]/g, '-');
  return `${site}/server/${slug ? `${slug}-` : ''}${addr}`;
}

export interface Segment {
  text: string;
  bold: boolean;
  italic: boolean;
}

/** The first "**" at or after `from`. */
function findDouble(text: string, from: number): number {
  return text.indexOf('**', from);
}

/** The first lone "*" at or after `from`: a star next to another star is passed over with the character after it. */
function findSingle(text: string, from: number): number {
  let i = from;
  while (i < text.length) {
    if (text[i] !== '*') {
      i += 1;
      continue;
    }
    if (text[i - 1] !== '*' && text[i + 1] !== '*') return i;
    i += 2;
  }
  return -1;
}

interface Span {
  open: number;
  close: number;
  width: number;
  bold: boolean;
}

const marks = [
  { width: 2, bold: true, find: findDouble },
  { width: 1, bold: false, find: findSingle },
] as const;

function nextSpan(text: string): Span | undefined {
  let best: Span | undefined;
  for (const m of marks) {
    const open = m.find(text, 0);
    if (open < 0) continue;
    const close = m.find(text, open + m.width);
    if (close < 0 || text.slice(open + m.width, close).trim() === '') continue;
    if (!best || open < best.open) best = { open, close, width: m.width, bold: m.bold };
  }
  return best;
}

/** Plain, bold and italic segments of an owner's line; marks are read three levels deep. */
export function parseEmphasis(text: string, depth = 0): Segment[] {
  const out: Segment[] = [];
  let rest = text;
  while (rest !== '') {
    const span = nextSpan(rest);
    if (!span) {
      out.push({ text: rest, bold: false, italic: false });
      break;
    }
    if (span.open > 0) out.push({ text: rest.slice(0, span.open), bold: false, italic: false });
    const inner = rest.slice(span.open + span.width, span.close);
    const parts = depth < 2 ? parseEmphasis(inner, depth + 1) : [{ text: inner, bold: false, italic: false }];
    for (const p of parts) out.push(span.bold ? { ...p, bold: true } : { ...p, italic: true });
    rest = rest.slice(span.close + span.width);
  }
  return out;
}
