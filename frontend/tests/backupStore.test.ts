// The long-job store's event rules and watchdog, and the Backup screen's texts and rules.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  folderHoldsText,
  meterOf,
  saveAllowed,
  savedSentence,
  shownView,
  sizeText,
  timeSince,
  timeUntil,
  type SetupForm,
} from "../src/backup/backupText";
import {
  applyEvent,
  begin,
  INITIAL_JOB,
  jobRecord,
  resetJobStoreForTest,
  startJobStore,
  VANISHED,
  watchTick,
} from "../src/backup/jobStore";
import { localCount as n } from "./localeForms";
import { installStandInShell, type StandInShell } from "./standInShell";

describe("long-job store events", () => {
  const finishedImport = { ...INITIAL_JOB, kind: "restore" as const, report: { files: 1 } };
  it.each([
    ["progress keeps the record", { ...INITIAL_JOB, kind: "backup" as const, running: true }, "backup-progress", { done: 3, total: 9 }, { running: true, done: 3, total: 9 }],
    ["a phase resets the counters", { ...INITIAL_JOB, kind: "restore" as const, running: true, done: 5, total: 5 }, "restore-phase", { phase: "adding" }, { phase: "adding", done: 0, total: 0 }],
    ["a start takes over", INITIAL_JOB, "backup-started", { scheduled: false }, { kind: "backup", running: true, phase: "saving", scheduled: false }],
    ["a scheduled start keeps a finished import", finishedImport, "backup-started", { scheduled: true }, { kind: "restore", running: false, report: { files: 1 } }],
    ["a start by hand replaces a finished import", finishedImport, "backup-started", { scheduled: false }, { kind: "backup", running: true }],
    ["finished", INITIAL_JOB, "backup-finished", { name: "f", scheduled: true }, { kind: "backup", summary: { name: "f", scheduled: true }, scheduled: true }],
    ["failed", INITIAL_JOB, "backup-failed", { message: "No.", cancelled: false, needsPassphrase: true }, { kind: "backup", error: "No.", needsPassphrase: true, running: false }],
    ["an import failed", INITIAL_JOB, "restore-failed", { message: "No.", wrongPassphrase: true, started: "yes" }, { kind: "restore", error: "No.", wrongPassphrase: true, started: false }],
    ["an import finished", INITIAL_JOB, "restore-finished", { files: 2 }, { kind: "restore", report: { files: 2 } }],
  ])("%s", (_name, before, event, payload, expected) => {
    expect(applyEvent(before, event, payload)).toMatchObject(expected);
  });
});

describe("the store with a backend", () => {
  let shell: StandInShell;
  beforeEach(() => {
    resetJobStoreForTest();
    shell = installStandInShell();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    resetJobStoreForTest();
    delete window.__voxmereShell;
  });

  it("picks up a job that runs already from its first question", async () => {
    shell.answers.backup_job = () => "scheduled";
    await startJobStore();
    expect(jobRecord()).toMatchObject({ kind: "backup", running: true, scheduled: true });
    shell.send("backup-finished", { name: "x" });
    expect(jobRecord()).toMatchObject({ kind: "backup", running: false, summary: { name: "x" } });
  });

  it("ends a job that vanished after two misses past the grace time", async () => {
    let now = 1_000_000;
    shell.answers.backup_job = () => null;
    begin("backup");
    await watchTick(() => now); // the watch begins; within the grace time a null is no miss
    expect(jobRecord().running).toBe(true);
    now += 9000;
    await watchTick(() => now);
    expect(jobRecord().running).toBe(true); // one miss
    shell.answers.backup_job = () => "backup";
    await watchTick(() => now);
    shell.answers.backup_job = () => null;
    await watchTick(() => now);
    expect(jobRecord().running).toBe(true); // the answer in between cleared the misses
    await watchTick(() => now);
    expect(jobRecord()).toMatchObject({ kind: "backup", running: false, error: VANISHED });
  });
});

describe("texts", () => {
  it.each([
    [999, "999 B"],
    [1000, "1 KB"],
    [1499, "1 KB"],
    [1_000_000, "1.0 MB"],
    [1_234_567_890, "1.23 GB"],
  ])("size %d", (bytes, text) => expect(sizeText(bytes)).toBe(text));

  const now = 2_000_000_000_000;
  it.each([
    [89, "just now"],
    [70 * 60, "an hour ago"],
    [35 * 3600, "35 hours ago"],
    [36 * 3600, "2 days ago"],
    [5 * 86400, "5 days ago"],
  ])("since %d s", (ago, text) => expect(timeSince(now / 1000 - ago, now)).toBe(text));
  it.each([
    [60, "due now"],
    [80, "in a minute"],
    [600, "in 10 minutes"],
    [3600, "in an hour"],
    [40 * 3600, "in 2 days"],
  ])("until %d s", (ahead, text) => expect(timeUntil(now / 1000 + ahead, now)).toBe(text));

  it.each([
    [1, 1, 145_000, `The folder holds ${n(1)} file in ${n(1)} set, 145 KB.`],
    [3, 2, 2_500_000, `The folder holds ${n(3)} files in ${n(2)} sets, 2.5 MB.`],
    [0, 0, 0, `The folder holds ${n(0)} files in ${n(0)} sets, 0 B.`],
  ])("what the folder holds: %d files in %d sets", (files, sets, bytes, text) =>
    expect(folderHoldsText(files, sets, bytes)).toBe(text),
  );

  it("the meter of nothing reads Not set with every rule shown", () => {
    const meter = meterOf(null);
    expect(meter.label).toBe("Not set");
    expect(meter.rules.map((r) => r.met)).toEqual([false, false, false, false, false]);
  });

  it("the saved sentence", () => {
    const text = savedSentence(
      { bytes: 2_500_000, protected: true, counts: { history: 3, archive: 1, notes: 1, tasks: 2, historyAudio: 2 }, pruned: { files: 2 } },
      3,
    );
    expect(text).toBe(
      ` is saved, 2.5 MB. It holds ${n(4)} dictations, ${n(1)} note, ${n(2)} tasks and ${n(2)} recordings. It was opened again and checked after it was saved. Files attached to tasks are not in a backup, only their names. It is locked with your passphrase. ${n(2)} older backup files were removed from the folder to keep only the last 3 sets.`,
    );
  });

  it.each([
    ["one recording", { history: 1, historyAudio: 1 }, `It holds ${n(1)} dictation and ${n(1)} recording.`],
    ["recordings of notes", { history: 2, notes: 1, notesAudio: 3 }, `It holds ${n(2)} dictations, ${n(1)} note and ${n(3)} recordings.`],
    ["no recordings", { history: 2, notes: 1 }, `It holds ${n(2)} dictations and ${n(1)} note, with no recordings.`],
  ])("the saved sentence's list, %s: the noun by its count, one and", (_name, counts, holds) => {
    const text = savedSentence({ bytes: 10, protected: false, counts }, 1);
    expect(text.split(". ")[1] + ".").toBe(holds);
  });
});

describe("rules", () => {
  const form: SetupForm = { folder: "/b", protection: "passphrase", passphrase: "p", repeat: "p", generated: false, savedIt: false, understood: false };
  const good = { acceptable: true, level: "strong", length: 20, longEnough: true, hasLower: true, hasUpper: true, hasDigit: true, hasSymbol: true, problems: [] };
  it.each([
    ["typed twice alike", form, good, true],
    ["typed twice apart", { ...form, repeat: "q" }, good, false],
    ["no folder", { ...form, folder: null }, good, false],
    ["weak", form, { ...good, acceptable: false }, false],
    ["generated, not saved", { ...form, generated: true, repeat: "" }, good, false],
    ["generated and saved", { ...form, generated: true, repeat: "", savedIt: true }, good, true],
    ["none without understanding", { ...form, protection: "none" as const }, null, false],
    ["none understood", { ...form, protection: "none" as const, understood: true }, null, true],
  ])("save allowed: %s", (_name, f, rating, allowed) => expect(saveAllowed(f, rating)).toBe(allowed));

  it("the order of views", () => {
    const running = { ...INITIAL_JOB, kind: "backup" as const, running: true };
    expect(shownView(false, true, running, "home")).toBe("nothing");
    expect(shownView(true, true, running, "setup")).toBe("running");
    expect(shownView(true, true, { ...INITIAL_JOB, kind: "backup", summary: {} }, "ask")).toBe("saved");
    expect(shownView(true, true, { ...INITIAL_JOB, kind: "backup", summary: {}, scheduled: true }, "home")).toBe("home");
    expect(shownView(true, true, { ...INITIAL_JOB, kind: "backup", cancelled: true }, "keep")).toBe("failed");
    expect(shownView(true, false, INITIAL_JOB, "setup")).toBe("setup");
    expect(shownView(true, false, INITIAL_JOB, "home")).toBe("welcome");
  });
});
