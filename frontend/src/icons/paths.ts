// The icon set: one path per icon on a 24 × 24 grid, drawn to be stroked at 1.8 with round caps and joins (only
// "play" is meant to be filled). Circles and rounded rectangles are spelled out by two small helpers so that the
// drawings stay readable; each entry is still one path's data.

/** A full circle as two half arcs. */
function circle(cx: number, cy: number, r: number): string {
  return `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`;
}

/** A rectangle with rounded corners, drawn clockwise from the top left. */
function rrect(x: number, y: number, w: number, h: number, r: number): string {
  return (
    `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}a${r} ${r} 0 0 1 ${-r} ${r}` +
    `h${-(w - 2 * r)}a${r} ${r} 0 0 1 ${-r} ${-r}v${-(h - 2 * r)}a${r} ${r} 0 0 1 ${r} ${-r}z`
  );
}

const BUBBLE = "M5 5h14a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-8l-5 4v-4H5a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2z";
const CUP_BODY = "M5 10h11v5a5 5 0 0 1-5 5h-1a5 5 0 0 1-5-5z M16 11.5h1.5a2.5 2.5 0 0 1 0 5H16";
const CUP_STEAM_A = "M8.5 7.5c-.8-.9-.8-1.8 0-2.7s.8-1.8 0-2.7";
const CUP_STEAM_B = "M12.5 7.5c-.8-.9-.8-1.8 0-2.7s.8-1.8 0-2.7";

export const ICON_PATHS = {
  mic: "M12 3a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3z M6 11a6 6 0 0 0 12 0 M12 17v4 M9 21h6",
  clock: `${circle(12, 12, 9)} M12 7v5l3.2 2`,
  upload: "M12 15V4 M7 9l5-5 5 5 M4 15v3a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3",
  note: "M5 4h14v10l-6 6H5z M13 20v-6h6 M8.5 8.5h7 M8.5 12h4",
  chip: `${rrect(7, 7, 10, 10, 1.5)} M10 10h4v4h-4z M9.5 7V4 M14.5 7V4 M9.5 20v-3 M14.5 20v-3 M7 9.5H4 M7 14.5H4 M20 9.5h-3 M20 14.5h-3`,
  book: "M12 6.5C10 5 7 4.5 3.5 5v13c3.5-.5 6.5 0 8.5 1.5 2-1.5 5-2 8.5-1.5V5C17 4.5 14 5 12 6.5z M12 6.5v13",
  chevrons: "M12.5 7l-5 5 5 5 M18 7l-5 5 5 5",
  back: "M19 12H5 M11 6l-6 6 6 6",
  bubble: BUBBLE,
  cloud: "M7 18a4 4 0 0 1-.5-7.97A5.5 5.5 0 0 1 17.3 9a4.5 4.5 0 0 1-.3 9z",
  person: `${circle(12, 8, 4)} M4 20.5c.8-3.6 4-6 8-6s7.2 2.4 8 6`,
  sliders: `M4 7h9 M17 7h3 M4 12h3 M11 12h9 M4 17h11 M19 17h1 ${circle(15, 7, 2)} ${circle(9, 12, 2)} ${circle(17, 17, 2)}`,
  bars: "M4 20h16 M7 16v-5 M12 16V6 M17 16V9",
  grid: `${rrect(4, 4, 6.5, 6.5, 1.5)} ${rrect(13.5, 4, 6.5, 6.5, 1.5)} ${rrect(4, 13.5, 6.5, 6.5, 1.5)} ${rrect(13.5, 13.5, 6.5, 6.5, 1.5)}`,
  rows: `${rrect(4, 4, 16, 4.5, 1.5)} ${rrect(4, 9.75, 16, 4.5, 1.5)} ${rrect(4, 15.5, 16, 4.5, 1.5)}`,
  panel: `${rrect(3, 4, 18, 16, 2)} M9 4v16`,
  copy: `${rrect(8, 8, 12, 12, 2)} M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2`,
  pencil: "M4 20l1-4.5L15.5 5a2.1 2.1 0 0 1 3 3L8 18.5z M13.5 7l3 3",
  "thumbs-up": "M7 11v9H4v-9z M7 11l4-7c1.7 0 2.7 1.2 2.3 2.8L12.6 10H18a2 2 0 0 1 2 2.3l-1.1 6A2 2 0 0 1 16.9 20H7",
  "thumbs-down": "M7 13V4H4v9z M7 13l4 7c1.7 0 2.7-1.2 2.3-2.8L12.6 14H18a2 2 0 0 0 2-2.3l-1.1-6A2 2 0 0 0 16.9 4H7",
  layers: "M12 4l8 4-8 4-8-4z M4 12l8 4 8-4 M4 16l8 4 8-4",
  trash: "M4 7h16 M9 7V5a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2 M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12 M10 11v6 M14 11v6",
  star: "M12 3.4l2.29 6.04 6.46.32-5.04 4.05 1.7 6.23L12 16.5l-5.41 3.54 1.7-6.23-5.04-4.05 6.46-.32z",
  play: "M8 5.5v13a1 1 0 0 0 1.5.86l10.5-6.5a1 1 0 0 0 0-1.72L9.5 4.64A1 1 0 0 0 8 5.5z",
  pause: "M8 5v14 M16 5v14",
  check: "M5 12.5l4.5 4.5L19 7",
  x: "M6 6l12 12 M18 6L6 18",
  plus: "M12 5v14 M5 12h14",
  search: `${circle(11, 11, 6.5)} M16 16l4.5 4.5`,
  external: "M14 4h6v6 M20 4l-9 9 M18 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4",
  refresh: "M4 12a8 8 0 0 1 14.3-4.9 M18.5 3.5v4h-4 M20 12a8 8 0 0 1-14.3 4.9 M5.5 20.5v-4h4",
  download: "M12 4v11 M7 10l5 5 5-5 M4 15v3a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3",
  more: `${circle(5, 12, 1)} ${circle(12, 12, 1)} ${circle(19, 12, 1)}`,
  filter: "M4 5h16l-6 7.5V19l-4 2v-8.5z",
  clipboard: `M9 5H7a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V7a2 2 0 0 0-2-2h-2 ${rrect(9, 3, 6, 4, 1)}`,
  "chevron-down": "M6 9l6 6 6-6",
  "chevron-up": "M6 15l6-6 6 6",
  "chevron-right": "M9 6l6 6-6 6",
  "chevron-left": "M15 6l-6 6 6 6",
  lock: `${rrect(5, 11, 14, 10, 2)} M8 11V8a4 4 0 0 1 8 0v3`,
  unlock: `${rrect(5, 11, 14, 10, 2)} M8 11V8a4 4 0 0 1 7.75-1.4`,
  info: `${circle(12, 12, 9)} M12 11v5 M12 7.8h.01`,
  warning: "M10.3 4.3L2.8 17.5a2 2 0 0 0 1.7 3h15a2 2 0 0 0 1.7-3L13.7 4.3a2 2 0 0 0-3.4 0z M12 9.5v4 M12 17h.01",
  key: `${circle(7.5, 16.5, 3.5)} M10 14L20 4 M17 7l2.5 2.5 M14.5 9.5l2 2`,
  shield: "M12 3l7 3v5.5c0 4.5-3 8-7 9.5-4-1.5-7-5-7-9.5V6z",
  cup: `${CUP_BODY} ${CUP_STEAM_A} ${CUP_STEAM_B}`,
  "cup-body": CUP_BODY,
  "cup-fill": "M6.8 13h7.4v2a3.4 3.4 0 0 1-3.4 3.4h-.6a3.4 3.4 0 0 1-3.4-3.4z",
  "cup-steam-a": CUP_STEAM_A,
  "cup-steam-b": CUP_STEAM_B,
  "bubble-spark": `${BUBBLE} M12 7.5q.4 3.1 3.5 3.5q-3.1.4-3.5 3.5q-.4-3.1-3.5-3.5q3.1-.4 3.5-3.5z`,
  keyboard: `${rrect(2.5, 6, 19, 12, 2)} M6 10h1.5 M9.75 10h1.5 M13.5 10h1.5 M17 10h1 M7.5 14h9`,
  file: "M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z M14 3v5h5",
  folder: "M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z",
  eye: `M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z ${circle(12, 12, 3)}`,
  bolt: "M13 3L5 13.5h6L10 21l8-10.5h-6z",
  image: `${rrect(3, 4, 18, 16, 2)} ${circle(8.5, 9.5, 1.8)} M21 16l-5-5-9 9`,
  wave: "M4 10v4 M8 6v12 M12 3.5v17 M16 7.5v9 M20 10.5v3",
  "key-mark": `${circle(7, 12, 3.5)} M10.5 12H21 M18 12v3 M15 12v2`,
  tasks: "M3.5 7l2 2 3.5-4 M3.5 15l2 2 3.5-4 M12 7.5h8.5 M12 15.5h8.5",
  list: "M9 6.5h11 M9 12h11 M9 17.5h11 M4.5 6.5h.5 M4.5 12h.5 M4.5 17.5h.5",
  done: `${circle(12, 12, 9)} M8 12.5l2.8 2.8 5.7-5.8`,
  calendar: `${rrect(3.5, 5, 17, 15.5, 2)} M3.5 10h17 M8 3v4 M16 3v4`,
  repeat: "M4 11V9.5A3.5 3.5 0 0 1 7.5 6H19 M16 3l3 3-3 3 M20 13v1.5a3.5 3.5 0 0 1-3.5 3.5H5 M8 21l-3-3 3-3",
  clip: "M20 11.5l-8 8a5 5 0 0 1-7-7l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7L9.6 17.3a1.7 1.7 0 0 1-2.4-2.4L15 7.2",
  target: `${circle(12, 12, 9)} ${circle(12, 12, 5)} ${circle(12, 12, 1)}`,
  "task-add":
    "M11 20.5H6A2.5 2.5 0 0 1 3.5 18V6A2.5 2.5 0 0 1 6 3.5h12A2.5 2.5 0 0 1 20.5 6v5 M7.5 11.5l2.5 2.5 4.5-5 M18 15v6 M15 18h6",
  board: `${rrect(3, 4, 5, 16, 1.5)} ${rrect(9.5, 4, 5, 10, 1.5)} ${rrect(16, 4, 5, 13, 1.5)}`,
  mindmap: `${circle(12, 12, 2.5)} ${circle(4.5, 6, 2)} ${circle(19.5, 6, 2)} ${circle(12, 20, 2)} M10 10.5L6.2 7.3 M14 10.5l3.8-3.2 M12 14.5V18`,
  minus: "M5 12h14",
  flag: "M5 21V4 M5 4.5c3-2 6 0 8.5 0S17.5 3.5 19 3v9c-1.5.5-3 1.5-5.5 1.5S8 11.5 5 13.5",
  bell: "M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 2h-15z M9.8 21a2.3 2.3 0 0 0 4.4 0",
  sparkle: "M12 3q1 8 9 9q-8 1-9 9q-1-8-9-9q8-1 9-9z",
  "arrow-up": "M12 19V5 M6 11l6-6 6 6",
  stop: rrect(6, 6, 12, 12, 2),
  pin: "M9 4h6 M10 4v5l-3 3.5h10L14 9V4 M12 12.5V20",
} as const satisfies Record<string, string>;

export type IconName = keyof typeof ICON_PATHS;
