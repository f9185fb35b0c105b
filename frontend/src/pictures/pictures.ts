// Which picture heads which page, and how strongly the kit's Figure shades its left side where text stands on
// it. The Dictate page changes its picture with the local hour.
import { wallDate } from "../state/clock";

export interface PagePicture {
  src: string;
  shade: number;
}

export const pagePictures = {
  welcome: { src: "/images/welcome.webp", shade: 0.5 },
  // The history picture is pale: its heading needs a strong shade to stay readable (at least 4.5:1).
  history: { src: "/images/history.webp", shade: 0.85 },
  prompts: { src: "/images/prompts.webp", shade: 0.6 },
  scratchpad: { src: "/images/scratchpad.webp", shade: 0.55 },
  teach: { src: "/images/teach.webp", shade: 0.3 },
} as const satisfies Record<string, PagePicture>;

export type PagePictureKey = keyof typeof pagePictures;

export const dictatePictures = {
  morning: { src: "/images/dictate-morning.webp", shade: 0.55 },
  day: { src: "/images/dictate-day.webp", shade: 0.35 },
  evening: { src: "/images/dictate-evening.webp", shade: 0.4 },
  night: { src: "/images/dictate-night.webp", shade: 0 },
} as const satisfies Record<string, PagePicture>;

export type DictatePictureKey = keyof typeof dictatePictures;

export function pictureFor(key: PagePictureKey): PagePicture {
  return pagePictures[key];
}

/** The time of day a local hour falls in: morning 5–11, day 11–17, evening 17–21, night otherwise. */
export function dictatePartOfDay(hour: number): DictatePictureKey {
  if (hour >= 5 && hour < 11) return "morning";
  if (hour >= 11 && hour < 17) return "day";
  if (hour >= 17 && hour < 21) return "evening";
  return "night";
}

export function dictatePictureAt(date: Date = wallDate()): PagePicture {
  return dictatePictures[dictatePartOfDay(date.getHours())];
}
