import { describe, expect, it } from "vitest";
import { filterNotices, itemKey, totalComponents, type NoticeGroup } from "../src/notices/noticesModel";

const groups: NoticeGroup[] = [
  {
    id: "npm",
    title: "Front end",
    items: [
      { name: "react", version: "19.3.1", licence: "MIT", url: "https://x", texts: [] },
      { name: "@fontsource/instrument-serif", version: "5.3.1", licence: "OFL-1.1", url: "https://x", texts: [] },
    ],
  },
  {
    id: "native",
    title: "Native libraries",
    items: [
      { name: "sqlite3", version: "3.40.1", licence: "public-domain", url: "https://x", texts: [] },
      { name: "react", version: "19.3.1", licence: "MIT", url: "https://x", texts: [] },
    ],
  },
];

const names = (found: NoticeGroup[]) => found.map((g) => [g.id, g.items.map((i) => i.name)]);

describe("filterNotices", () => {
  it.each([
    ["", [["npm", ["react", "@fontsource/instrument-serif"]], ["native", ["sqlite3", "react"]]]],
    ["   ", [["npm", ["react", "@fontsource/instrument-serif"]], ["native", ["sqlite3", "react"]]]],
    ["  OFL ", [["npm", ["@fontsource/instrument-serif"]]]], // a licence's short name; the empty group goes
    ["mit", [["npm", ["react"]], ["native", ["react"]]]],
    ["react mit", [["npm", ["react"]], ["native", ["react"]]]], // name and licence joined by one blank
    ["nothing", []],
  ])("search %j", (search, want) => {
    expect(names(filterNotices(groups, search))).toEqual(want);
  });

  it("counts every component whatever the search", () => {
    expect(totalComponents(groups)).toBe(4);
  });

  it("keeps the same component in two groups apart", () => {
    expect(itemKey(groups[0], groups[0].items[0])).not.toBe(itemKey(groups[1], groups[1].items[1]));
  });
});
