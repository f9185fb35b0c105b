// Shrinks a chosen picture before it is stored: decoded, scaled by the shrink rule on a canvas, and encoded as
// PNG when any pixel is see-through, else as JPEG. Failures reject with the sentence to show.
import { shrinkFormat, shrinkSize } from "./promptsModel";

export async function shrinkPicture(bytes: ArrayBuffer): Promise<ArrayBuffer> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]));
  } catch {
    throw "That image could not be opened.";
  }
  const { width, height } = shrinkSize(bitmap.width, bitmap.height);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw "Could not draw the image.";
  context.drawImage(bitmap, 0, 0, width, height);
  bitmap.close();
  const format = shrinkFormat(context.getImageData(0, 0, width, height).data);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, format.type, format.quality));
  if (!blob || blob.size === 0) throw "Could not encode the image.";
  return blob.arrayBuffer();
}
