// The Workshop preview thumbnail of a mod, or a package icon where there is none.
import { Package } from 'lucide-react';
import { useModPreview } from '../../queries/mods';

/** Only data addresses of images are shown; anything else the core sent is not used. */
const isImageData = (v: unknown): v is string => typeof v === 'string' && /^data:image\/(png|jpeg|gif|webp);base64,/.test(v);

export function ModPreview({ workshopId, size = 32 }: { workshopId: number; size?: number }) {
  const preview = useModPreview(workshopId);
  if (isImageData(preview.data)) {
    return <img src={preview.data} alt="" loading="lazy" width={size} height={size} className="shrink-0 rounded object-cover" style={{ width: size, height: size }} />;
  }
  return (
    <span
      data-testid="mod-preview-empty"
      title={preview.isError ? 'No Workshop preview for this mod' : undefined}
      className="flex shrink-0 items-center justify-center rounded bg-base-800 text-base-600"
      style={{ width: size, height: size }}
    >
      <Package aria-hidden style={{ width: Math.round(size * 0.45), height: Math.round(size * 0.45) }} />
    </span>
  );
}
