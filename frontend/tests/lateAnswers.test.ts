// The one late-answer rule over the whole front end: e2e/lateAnswerTable.json names every event the backend sends
// (read from its own sources) and every event a window listens to and, for each value that a command's answer sets
// too, its crossings; an event no window hears says why it needs none. Here: the table against the backend's events
// and the sources' listeners, and the shared store's crossings, each an answer held back until the event came and then let
// through (a refusal as well: it puts back only what no event has replaced).
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SharedStore, type SharedValues } from "../src/state/sharedStore";
import { backendEvents } from "./backendEvents";

type Entry = { page?: string[]; store?: string[]; none?: string };
const TABLE: Record<string, Entry> = JSON.parse(readFileSync(resolve(__dirname, "../e2e/lateAnswerTable.json"), "utf8"));
const SRC = resolve(__dirname, "../src");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === "generated" ? [] : sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

// A listener's event: the first argument of listen or useBackendEvent, an `event` prop or key, a `…_EVENT` constant
// and the names of an events list (`…_EVENTS = [...]`, or the list handed to useReloads). Page events ("vx-…") are
// the window's own.
const NAMED = [
  /\b(?:useBackendEvent|listen)(?:<[^>]*>)?\(\s*"([a-z0-9-]+)"/g,
  /\bevent(?:=|:\s*)"([a-z0-9-]+)"/g,
  /_EVENT\b[^=\n]*=\s*"([a-z0-9-]+)"/g,
];
const LISTS = [/_EVENTS\b[^=\n]*=\s*\[([^\]]*)\]/g, /\buseReloads\([^,]+,\s*\[([^\]]*)\]/g];

function listenedEvents(): Set<string> {
  const found = new Set<string>();
  for (const file of sourceFiles(SRC)) {
    const text = readFileSync(file, "utf8");
    for (const pattern of NAMED) for (const m of text.matchAll(pattern)) found.add(m[1]);
    for (const pattern of LISTS)
      for (const m of text.matchAll(pattern)) for (const name of m[1].matchAll(/"([a-z0-9-]+)"/g)) found.add(name[1]);
  }
  return new Set([...found].filter((name) => !name.startsWith("vx-")));
}

describe("the table of values that answers and events both set", () => {
  const listened = listenedEvents();
  const sent = backendEvents();

  it("names every event the backend sends and every event a window listens to, and no other", () => {
    const known = new Set([...sent, ...listened]);
    expect([...known].filter((event) => !(event in TABLE)).sort()).toEqual([]);
    expect(Object.keys(TABLE).filter((event) => !known.has(event)).sort()).toEqual([]);
  });

  it("has crossings only for events some window listens to", () => {
    const unheard = Object.entries(TABLE).filter(([event, entry]) => !entry.none && !listened.has(event));
    expect(unheard.map(([event]) => event)).toEqual([]);
  });

  it("gives each event either its crossings or why it sets nothing an answer sets", () => {
    for (const [event, entry] of Object.entries(TABLE)) {
      const crossings = [...(entry.page ?? []), ...(entry.store ?? [])];
      expect(crossings.length > 0 !== Boolean(entry.none), event).toBe(true);
    }
  });

  it("has a case here for every crossing of the shared store", () => {
    const named = new Set(Object.values(TABLE).flatMap((entry) => entry.store ?? []));
    expect([...named].sort()).toEqual(Object.keys(STORE_CROSSINGS).sort());
  });
});

// ---- the shared store's crossings ----

type Release = { answer: unknown } | { refusal: string };

interface Crossing {
  /** What the window heard before (the value as it stood). */
  before?: [string, unknown];
  command: string;
  run(store: SharedStore): Promise<unknown> | void;
  /** The newer event, heard while the command's answer was on its way. */
  event: [string, unknown];
  release: Release;
  shown(values: SharedValues): unknown;
  expected: unknown;
}

const awake = (values: SharedValues) => (values.keepAwake as { active?: boolean } | null)?.active;
const ON = { active: true, label: "Keeping awake, 1 hour left" };
const OFF = { active: false };

const STORE_CROSSINGS: Record<string, Crossing[]> = {
  "keep-awake": [
    { command: "get_keep_awake", run: (s) => s.loadKeepAwake(), event: ["keep-awake", OFF], release: { answer: ON }, shown: awake, expected: false },
    { command: "set_keep_awake", run: (s) => s.toggleKeepAwake(), event: ["keep-awake", OFF], release: { answer: ON }, shown: awake, expected: false },
    {
      before: ["keep-awake", ON],
      command: "clear_keep_awake",
      run: (s) => s.toggleKeepAwake(),
      event: ["keep-awake", ON],
      release: { answer: OFF },
      shown: awake,
      expected: true,
    },
    {
      command: "set_keep_awake_display_on",
      run: (s) => s.setKeepAwakeDisplayOn(false),
      event: ["keep-awake", OFF],
      release: { answer: ON },
      shown: awake,
      expected: false,
    },
  ],
  "offline-lock": [
    { command: "get_offline_lock", run: (s) => s.loadOfflineLock(), event: ["offline-lock", true], release: { answer: { on: false } }, shown: (v) => v.offlineLock, expected: true },
    {
      command: "set_offline_lock",
      run: (s) => s.toggleOfflineLock(),
      event: ["offline-lock", true],
      release: { refusal: "That could not be saved." },
      shown: (v) => v.offlineLock,
      expected: true,
    },
  ],
  "code-mode": [
    { command: "get_code_mode", run: (s) => void s.loadAll(), event: ["code-mode", true], release: { answer: false }, shown: (v) => v.codeMode, expected: true },
    {
      command: "set_code_mode",
      run: (s) => s.setFlag("codeMode", true),
      event: ["code-mode", true],
      release: { refusal: "That could not be saved." },
      shown: (v) => v.codeMode,
      expected: true,
    },
  ],
  "tasks-enabled": [
    { command: "get_tasks_enabled", run: (s) => void s.loadAll(), event: ["tasks-enabled", false], release: { answer: true }, shown: (v) => v.tasksOn, expected: false },
    {
      command: "set_tasks_enabled",
      run: (s) => s.setTasksEnabled(false),
      event: ["tasks-enabled", false],
      release: { refusal: "That could not be saved." },
      shown: (v) => v.tasksOn,
      expected: false,
    },
  ],
  "assistant-enabled": [
    { command: "get_assistant_enabled", run: (s) => void s.loadAll(), event: ["assistant-enabled", true], release: { answer: false }, shown: (v) => v.assistantOn, expected: true },
  ],
  "assistant-engine": [
    { command: "get_assistant_engine", run: (s) => void s.loadAll(), event: ["assistant-engine", "cloud"], release: { answer: "local" }, shown: (v) => v.assistantEngine, expected: "cloud" },
  ],
  "update-status": [
    {
      command: "check_for_update",
      run: (s) => s.checkForUpdate(false),
      event: ["update-status", { checked: true, available: true, current: "1.0.4", version: "1.0.5" }],
      release: { answer: { checked: true, available: false, current: "1.0.4" } },
      shown: (v) => v.updateStatus?.available,
      expected: true,
    },
  ],
};

describe("the shared store keeps an event's word over an answer asked before it", () => {
  type Handler = (e: { event: string; payload: unknown }) => void;
  let listeners: Map<string, Handler>;
  let held: Map<string, { resolve(v: unknown): void; reject(r: unknown): void }>;

  beforeEach(() => {
    listeners = new Map();
    held = new Map();
    window.__voxmereShell = {
      invoke: (name) => {
        if (!crossing || name !== crossing.command) return Promise.reject(`${name} is not available in this build yet.`);
        return new Promise((resolve, reject) => held.set(name, { resolve, reject }));
      },
      listen: async (event, handler) => {
        listeners.set(event, handler as Handler);
        return () => listeners.delete(event);
      },
    };
  });
  afterEach(() => {
    crossing = null;
    delete window.__voxmereShell;
  });
  let crossing: Crossing | null = null;
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const send = ([event, payload]: [string, unknown]) => listeners.get(event)?.({ event, payload });

  it("listens to no event the table leaves out", async () => {
    new SharedStore({ confirm: async () => true, toast: () => {} }).listenAll();
    await settle();
    expect([...listeners.keys()].filter((event) => !(event in TABLE))).toEqual([]);
  });

  const cases = Object.entries(STORE_CROSSINGS).flatMap(([event, list]) => list.map((c) => [event, c.command, c] as const));
  it.each(cases)("%s over %s", async (_event, _command, c) => {
    crossing = c;
    const store = new SharedStore({ confirm: async () => true, toast: () => {} });
    store.listenAll();
    await settle();
    if (c.before) send(c.before);
    const running = c.run(store);
    for (let i = 0; i < 20 && !held.has(c.command); i++) await settle();
    expect(held.has(c.command), `${c.command} was sent`).toBe(true);
    send(c.event);
    const answer = held.get(c.command)!;
    if ("answer" in c.release) answer.resolve(c.release.answer);
    else answer.reject(c.release.refusal);
    await running;
    await settle();
    expect(c.shown(store.snapshot)).toEqual(c.expected);
  });
});
