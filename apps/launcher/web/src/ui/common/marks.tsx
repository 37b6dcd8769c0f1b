// The product's mark and the Discord button's glyph, drawn in the current text colour.

export function ProductMark({ size = 21, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" aria-hidden className={className}>
      <path d="M4 6.5 12 2l8 4.5v11L12 22l-8-4.5z" stroke="currentColor" strokeWidth="1.8" strokeLinejoin="round" />
      <path d="M12 2v20M4 6.5l8 4.5 8-4.5" stroke="currentColor" strokeOpacity="0.45" strokeWidth="1.4" strokeLinejoin="round" />
      <circle cx="17.5" cy="16.5" r="2.6" fill="var(--color-accent-400)" />
    </svg>
  );
}

/** A chat bubble with two eyes: the mark of a Discord link. */
export function DiscordMark({ size = 14, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden className={className}>
      <path
        fill="currentColor"
        d="M6.5 4.5h11A3.5 3.5 0 0 1 21 8v6.5a3.5 3.5 0 0 1-3.5 3.5H15l-3 2.8L9 18H6.5A3.5 3.5 0 0 1 3 14.5V8a3.5 3.5 0 0 1 3.5-3.5Z"
      />
      <circle cx="9" cy="11.2" r="1.6" fill="var(--color-base-950)" />
      <circle cx="15" cy="11.2" r="1.6" fill="var(--color-base-950)" />
    </svg>
  );
}
