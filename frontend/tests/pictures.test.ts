import { describe, expect, it } from "vitest";
import { dictatePictureAt, pictureFor } from "../src/pictures/pictures";

describe("dictatePictureAt", () => {
  it.each([
    ["00:00", "night"],
    ["04:59", "night"],
    ["05:00", "morning"],
    ["10:59", "morning"],
    ["11:00", "day"],
    ["16:59", "day"],
    ["17:00", "evening"],
    ["20:59", "evening"],
    ["21:00", "night"],
    ["23:59", "night"],
  ])("at %s shows the %s picture", (time, part) => {
    const [h, m] = time.split(":").map(Number);
    const at = new Date(2026, 5, 1, h, m);
    expect(dictatePictureAt(at).src).toBe(`/images/dictate-${part}.webp`);
  });

  it("gives each part of the day its own shade", () => {
    expect([5, 11, 17, 21].map((h) => dictatePictureAt(new Date(2026, 0, 1, h)).shade)).toEqual([0.55, 0.35, 0.4, 0]);
  });
});

describe("pictureFor", () => {
  it("names the committed picture file of each page", async () => {
    const { existsSync } = await import("node:fs");
    for (const key of ["welcome", "history", "prompts", "scratchpad", "teach"] as const) {
      expect(existsSync(`public${pictureFor(key).src}`)).toBe(true);
    }
    for (const part of ["morning", "day", "evening", "night"]) {
      expect(existsSync(`public/images/dictate-${part}.webp`)).toBe(true);
    }
  });
});
