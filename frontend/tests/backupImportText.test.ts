import { afterEach, describe, expect, it } from "vitest";
import { endedTitle, factLines, importPaths, madeText, reportLines, storeChoices, type FileInfo } from "../src/import/backupImportText";
import { setClock, setZone } from "../src/state/clock";
import { localCount as n } from "./localeForms";

const info = (includesAudio: boolean | null, files: string[]): FileInfo => ({
  protected: false,
  locked: false,
  createdUnix: 1_700_000_000,
  appVersion: "1.0.4",
  includesAudio,
  counts: null,
  fileCounts: null,
  set: { files: files.map((path) => ({ path, name: path.split("/").pop() ?? path, readable: true })), gaps: [] },
});

describe("the backup section of the Import page", () => {
  afterEach(() => {
    setClock(true);
    setZone(null);
  });

  it.each([
    [true, "12:27"],
    [false, "12:27 PM"],
  ])("says when a set was made by the computer's clock, 24 hours %s", (hour24, time) => {
    setClock(hour24);
    setZone([{ start: 0, offset: 60 }]);
    const made = madeText({ ...info(null, ["/b/1.vxbackup"]), createdUnix: Date.parse("2026-12-28T11:27:23Z") / 1000 });
    expect(made).toMatch(new RegExp(`^Made Mon 28 Dec(?: 2026)?, ${time} by version 1\\.0\\.4\\. One file in this set\\.$`));
  });

  it("offers Recordings only when the file has them", () => {
    expect(storeChoices(info(true, [])).map((c) => c.key)).toContain("audio");
    for (const audio of [false, null]) expect(storeChoices(info(audio, [])).map((c) => c.key)).not.toContain("audio");
  });

  it("tells what a set holds from the manifests' figures, recordings by their size", () => {
    // As the backend adds up a set: rows and recording bytes summed, recordings not counted.
    const counts = { history: 30, historyAudio: 0, archive: 2, notes: 1, audioBytes: 60_000, prompts: 36, tasks: 6, reminders: 1, conversations: 1 };
    expect(factLines({ ...info(true, []), counts })).toEqual([
      `${n(32)} dictations`,
      `${n(1)} note`,
      `${n(36)} prompts`,
      `${n(7)} tasks`,
      `${n(1)} conversation`,
      "Recordings, about 60 KB",
    ]);
    expect(factLines({ ...info(false, []), counts })).not.toContain("Recordings, about 60 KB");
  });

  it("sends the chosen file first, then the rest of its set", () => {
    expect(importPaths("/b/2.vxbackup", info(true, ["/b/1.vxbackup", "/b/2.vxbackup", "/b/3.vxbackup"]))).toEqual([
      "/b/2.vxbackup",
      "/b/1.vxbackup",
      "/b/3.vxbackup",
    ]);
  });

  it("reports what was added and what was already here, and says so when nothing was missing", () => {
    expect(reportLines({ historyAdded: 3, historyAlreadyHere: 1200, tasksAdded: 1, snippetsAdded: 0 })).toEqual([
      `${n(3)} dictations added (${n(1200)} already here)`,
      `${n(1)} task added`,
    ]);
    expect(reportLines({ historyAdded: 0, historyAlreadyHere: 4, tasksAlreadyHere: 2 })).toEqual([
      `${n(4)} dictations already here`,
      `${n(2)} tasks already here`,
    ]);
    expect(reportLines({})).toEqual(["Nothing was missing: everything in this backup is already here."]);
  });

  it.each([
    [{ cancelled: true, started: true }, "Import stopped"],
    [{ cancelled: false, started: true }, "The import stopped part-way"],
    [{ cancelled: false, started: false }, "The import did not finish"],
  ])("titles an import that ended without its report by what stands: %o", (job, title) => {
    expect(endedTitle(job)).toBe(title);
  });
});
