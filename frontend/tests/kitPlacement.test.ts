import { describe, expect, it } from "vitest";
import { placeMenu, placePopover, type Box } from "../src/kit/placement";

const view = { width: 1000, height: 720 };

function box(left: number, top: number, width: number, height: number): Box {
  return { left, top, right: left + width, bottom: top + height };
}

describe("overflow menu placement", () => {
  it.each([
    ["fits below: opens 6 px under the trigger", box(600, 100, 28, 28), { width: 180, height: 200 }, { top: 134, left: 448 }],
    ["room below too small but fits above: flips above", box(600, 600, 28, 28), { width: 180, height: 200 }, { top: 394, left: 448 }],
    // Room below is 720 - 378 - 14 = 328, room above 350 - 14 = 336; neither holds 400 px.
    ["fits neither way: opens below, pulled up to stay 8 px inside", box(600, 350, 28, 28), { width: 180, height: 400 }, { top: 312, left: 448 }],
    ["exactly the room below: stays below", box(600, 478, 28, 28), { width: 180, height: 200 }, { top: 512, left: 448 }],
    ["wider than the room left of the trigger: pushed right to 8 px", box(40, 100, 28, 28), { width: 180, height: 100 }, { top: 134, left: 8 }],
    ["taller than the window: top stays 8 px inside", box(600, 100, 28, 28), { width: 180, height: 900 }, { top: 8, left: 448 }],
  ])("%s", (_case, trigger, menu, expected) => {
    expect(placeMenu(trigger, menu, view)).toEqual(expected);
  });

  it("a menu pulled up keeps its bottom 8 px inside the window", () => {
    const placed = placeMenu(box(600, 350, 28, 28), { width: 180, height: 400 }, view);
    expect(placed.top + 400).toBe(view.height - 8);
  });
});

describe("popover placement", () => {
  it.each([
    ["below, left edges lined up", box(200, 100, 120, 34), { width: 292, height: 300 }, { top: 140, left: 200 }],
    ["above when only that fits", box(200, 560, 120, 34), { width: 292, height: 300 }, { top: 254, left: 200 }],
    ["near the right edge: pulled left to 8 px inside", box(900, 100, 80, 34), { width: 292, height: 300 }, { top: 140, left: 700 }],
    ["fits neither way: below, pulled up", box(200, 300, 120, 34), { width: 292, height: 500 }, { top: 212, left: 200 }],
  ])("%s", (_case, anchor, panel, expected) => {
    expect(placePopover(anchor, panel, view)).toEqual(expected);
  });
});
