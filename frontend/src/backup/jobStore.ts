// The long-job store: one record per window that follows the one long data job (a backup, or the import of a
// backup) through the backend's events, shared by the Backup screen and the Import page. Every change replaces
// the whole record and notifies the subscribed views. A watchdog asks the backend every 4 s while a job runs, so a
// job that vanished without its closing event does not leave the screen running for ever.
import { useSyncExternalStore } from "react";
import { invoke, listen } from "../transport";

export type JobKind = "backup" | "restore";

export interface JobRecord {
  kind: JobKind | null;
  running: boolean;
  phase: string;
  done: number;
  total: number;
  summary: Record<string, unknown> | null;
  report: Record<string, unknown> | null;
  error: string;
  cancelled: boolean;
  wrongPassphrase: boolean;
  started: boolean;
  scheduled: boolean;
  needsPassphrase: boolean;
}

export const INITIAL_JOB: JobRecord = {
  kind: null,
  running: false,
  phase: "",
  done: 0,
  total: 0,
  summary: null,
  report: null,
  error: "",
  cancelled: false,
  wrongPassphrase: false,
  started: false,
  scheduled: false,
  needsPassphrase: false,
};

export const WATCH_EVERY_MS = 4000;
export const WATCH_GRACE_MS = 8000;
export const VANISHED = "It stopped without finishing. Nothing was changed.";

let record: JobRecord = INITIAL_JOB;
let changes = 0;
const subscribers = new Set<() => void>();

function set(next: JobRecord) {
  record = next;
  changes += 1;
  subscribers.forEach((notify) => notify());
}

export function jobRecord(): JobRecord {
  return record;
}

export function begin(kind: JobKind) {
  set({ ...INITIAL_JOB, kind, running: true, phase: kind === "backup" ? "saving" : "checking" });
}
export function fail(kind: JobKind, message: string) {
  set({ ...INITIAL_JOB, kind, error: message });
}
export function reset() {
  set(INITIAL_JOB);
}

type Payload = Record<string, unknown> | null | undefined;
const yes = (value: unknown) => value === true;

/** What one event makes of the record; the same record when it changes nothing. */
export function applyEvent(current: JobRecord, event: string, payload: Payload): JobRecord {
  const p = payload ?? {};
  switch (event) {
    case "backup-progress":
    case "restore-progress":
      return { ...current, done: Number(p.done) || 0, total: Number(p.total) || 0 };
    case "restore-phase":
      return { ...current, phase: String(p.phase ?? ""), done: 0, total: 0 };
    case "backup-started": {
      const importShown =
        current.kind === "restore" && !current.running && (current.report !== null || current.error !== "" || current.cancelled);
      if (yes(p.scheduled) && importShown) return current;
      return { ...INITIAL_JOB, kind: "backup", running: true, phase: "saving", scheduled: yes(p.scheduled) };
    }
    case "backup-finished":
      return { ...INITIAL_JOB, kind: "backup", summary: p, scheduled: yes(p.scheduled) };
    case "restore-finished":
      return { ...INITIAL_JOB, kind: "restore", report: p };
    case "backup-failed":
      return {
        ...INITIAL_JOB,
        kind: "backup",
        error: String(p.message ?? ""),
        cancelled: yes(p.cancelled),
        scheduled: yes(p.scheduled),
        needsPassphrase: yes(p.needsPassphrase),
      };
    case "restore-failed":
      return {
        ...INITIAL_JOB,
        kind: "restore",
        error: String(p.message ?? ""),
        cancelled: yes(p.cancelled),
        wrongPassphrase: yes(p.wrongPassphrase),
        started: yes(p.started),
      };
    default:
      return current;
  }
}

export const JOB_EVENTS = [
  "backup-progress",
  "restore-progress",
  "restore-phase",
  "backup-started",
  "backup-finished",
  "restore-finished",
  "backup-failed",
  "restore-failed",
] as const;

let started: Promise<void> | null = null;
let watchTimer: ReturnType<typeof setInterval> | null = null;

/** The watchdog's state: when its watch of the running job began, and the misses in a row. */
const watch = { since: 0, misses: 0 };

export async function watchTick(now: () => number = Date.now) {
  if (!record.running) {
    watch.since = 0;
    watch.misses = 0;
    return;
  }
  if (!watch.since) watch.since = now();
  const asked = changes;
  let answer: unknown;
  try {
    answer = await invoke("backup_job");
  } catch {
    return;
  }
  if (changes !== asked || !record.running) return;
  if (answer === null && now() - watch.since > WATCH_GRACE_MS) {
    watch.misses += 1;
    if (watch.misses >= 2) {
      watch.misses = 0;
      set({ ...INITIAL_JOB, kind: record.kind, error: VANISHED });
    }
  } else if (answer !== null) {
    watch.misses = 0;
  }
}

/** Starts listening once per window; later calls reuse the first start. */
export function startJobStore(): Promise<void> {
  if (started) return started;
  started = (async () => {
    await Promise.all(
      JOB_EVENTS.map((event) =>
        listen<Payload>(event, (e) => {
          const next = applyEvent(record, event, e.payload);
          if (next !== record) set(next);
        }),
      ),
    );
    const asked = changes;
    try {
      const job = await invoke<string | null>("backup_job");
      if ((job === "backup" || job === "scheduled" || job === "restore") && !record.running && changes === asked)
        set({
          ...INITIAL_JOB,
          kind: job === "restore" ? "restore" : "backup",
          running: true,
          phase: "saving",
          scheduled: job === "scheduled",
        });
    } catch {
      // nothing runs that this window can know of
    }
    watchTimer = setInterval(() => void watchTick(), WATCH_EVERY_MS);
  })();
  return started;
}

/** Test seam: forget every listener, timer and record of this window. */
export function resetJobStoreForTest() {
  if (watchTimer) clearInterval(watchTimer);
  watchTimer = null;
  started = null;
  watch.since = 0;
  watch.misses = 0;
  record = INITIAL_JOB;
  changes = 0;
}

function subscribe(notify: () => void) {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

export function useJobRecord(): JobRecord {
  return useSyncExternalStore(subscribe, jobRecord, jobRecord);
}
