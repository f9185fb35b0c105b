// @vitest-environment node
import { describe, expect, it } from "vitest";
import { windowKindFromQuery, windowLabelOf } from "../src/windowKind";

describe("window kind by query", () => {
  it.each([
    ["", "main"],
    ["?overlay=1", "overlay"],
    ["?notepopup=1", "notepopup"],
    ["?taskadd=1", "taskadd"],
    ["?palette=1", "palette"],
    ["?overlay=1&palette=1", "palette"],
    ["?overlay=1&notepopup=1&taskadd=1", "taskadd"],
    ["?overlay=1&notepopup=1", "notepopup"],
    ["?palette=1&taskadd=1&notepopup=1&overlay=1", "palette"],
    ["?overlay=true", "main"],
    ["?overlay=0", "main"],
    ["?overlay=", "main"],
    ["?overlay", "main"],
    ["?palette=01", "main"],
    ["?overlay=true&notepopup=1", "notepopup"],
    ["?token=abc&window=main&taskadd=1", "taskadd"],
  ])("%s → %s", (query, kind) => {
    expect(windowKindFromQuery(query)).toBe(kind);
  });

  it("names each kind's window as its creator labels it", () => {
    expect(["main", "overlay", "notepopup", "palette", "taskadd"].map((k) => windowLabelOf(k as never))).toEqual([
      "main",
      "overlay",
      "note-popup",
      "prompt-palette",
      "task-add",
    ]);
  });
});
