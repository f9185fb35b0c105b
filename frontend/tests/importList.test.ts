// The Import page's file list: which files are taken, one import at a time, the outcomes and the preview.
import { describe, expect, it } from "vitest";
import { addPaths, finishProcessing, markProcessing, nextToStart, preview, type ImportRow } from "../src/import/importList";

describe("the import list", () => {
  it("takes only audio names, in any letter case, and names rows after the last slash or backslash", () => {
    const rows = addPaths([], ["/home/a/Note.OPUS", "C:\\rec\\talk.m4a", "/tmp/list.txt", "/tmp/song.mp3.bak", "x.Flac"]);
    expect(rows.map((r) => [r.name, r.status])).toEqual([
      ["Note.OPUS", "queued"],
      ["talk.m4a", "queued"],
      ["x.Flac", "queued"],
    ]);
  });

  it("starts one file at a time and moves on after its done or error", () => {
    let rows: ImportRow[] = addPaths([], ["/a.wav", "/b.wav"]);
    const first = nextToStart(rows)!;
    rows = markProcessing(rows, first.id);
    expect(nextToStart(rows)).toBeUndefined();
    rows = finishProcessing(rows, { done: { filename: "a.wav", text: "hello", saved: true } });
    expect(rows[0]).toMatchObject({ status: "done", text: "hello", saveError: undefined });
    const second = nextToStart(rows)!;
    expect(second.name).toBe("b.wav");
    rows = finishProcessing(markProcessing(rows, second.id), { error: "No speech detected in this file." });
    expect(rows[1]).toMatchObject({ status: "error", message: "No speech detected in this file." });
    expect(nextToStart(rows)).toBeUndefined();
  });

  it("keeps the sentence of a History row that was not written", () => {
    let rows = addPaths([], ["/a.wav"]);
    rows = markProcessing(rows, rows[0].id);
    rows = finishProcessing(rows, { done: { filename: "a.wav", text: "t", saved: false, saveError: "The history is locked." } });
    expect(rows[0].saveError).toBe("The history is locked.");
  });

  it("previews 140 characters, trims the cut's end and adds an ellipsis", () => {
    const short = "a".repeat(140);
    expect(preview(short)).toBe(short);
    const long = "a".repeat(139) + " " + "b".repeat(10);
    expect(preview(long)).toBe("a".repeat(139) + "\u2026");
  });
});
