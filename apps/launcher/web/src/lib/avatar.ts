// A Steam avatar as the core sends it (size × size RGBA pixels, rows from the top) turned into
// a PNG data address the page can show.
import type { AvatarImage } from '../ipc/types';

/** Whether the reply holds exactly size × size × 4 bytes. */
export function avatarFits(reply: AvatarImage | null | undefined): reply is AvatarImage {
  if (!reply || !Number.isInteger(reply.size) || reply.size <= 0 || reply.size > 512) return false;
  return Array.isArray(reply.rgba) && reply.rgba.length === reply.size * reply.size * 4;
}

/** The avatar as a PNG data address; none when the bytes do not fit or there is no 2D canvas. */
export function avatarDataUrl(
  reply: AvatarImage | null | undefined,
  makeCanvas: () => HTMLCanvasElement = () => document.createElement('canvas'),
): string | undefined {
  if (!avatarFits(reply)) return undefined;
  const canvas = makeCanvas();
  canvas.width = reply.size;
  canvas.height = reply.size;
  const ctx = canvas.getContext('2d');
  if (!ctx) return undefined;
  const image = ctx.createImageData(reply.size, reply.size);
  image.data.set(Uint8ClampedArray.from(reply.rgba));
  ctx.putImageData(image, 0, 0);
  const url = canvas.toDataURL('image/png');
  return url.startsWith('data:image/png') ? url : undefined;
}
