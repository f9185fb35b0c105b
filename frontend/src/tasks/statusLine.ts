// Reading a spoken or typed status line ("working on it", "waiting for the plumber", "done, it went fine", "move it
// to Friday") into one action on a task, or into a reason it could not be read. Pure: the status line screen
// shows the reading and hands the chosen action to its host.

export type Reading =
  | { kind: "empty" }
  | { kind: "unsure"; reason: "none" | "remove" | "two" }
  | { kind: "done"; note: string }
  | { kind: "status"; status: "todo" | "in_progress" | "waiting" }
  | { kind: "move"; when: string };

const words = (list: string) => list.split(",").map((w) => w.trim());

const FILLERS = new Set(
  words(
    "umm, um, uh, uhh, er, erm, hmm, hm, mm, mmm, ah, oh, so, yeah, yes, yep, yup, okay, ok, well, like, right, " +
      "alright, actually, basically, just, please, hey, and, then, now, also, see, look, listen, you, know, mean, " +
      "i, i'm, im, i've, ive, we, we're, we've, it, it's, its, is, am, are, have, has, been, was, this, that, " +
      "that's, the, task, one, already, really, finally, all",
  ),
);
const DONE_PHRASES = words(
  "done and dusted, done with it, done with this, done ho gaya, mark it as done, mark it done, mark this done, " +
    "mark as done, mark done, kaam ho gaya, khatam ho gaya, ho gaya hai, ho gayi hai, ho gaya, ho gayi, got it " +
    "done, finished it, finished this, completed it, wrapped up, did it, done, finished, completed, complete, " +
    "khatam, sorted",
);
const DONE_BLOCKERS = new Set(
  words(
    "tomorrow, later, soon, tonight, by, not, will, shortly, yet, almost, nearly, next, once, when, if, but, " +
      "except, unless, waiting, blocked, stuck, pending, working, started, starting",
  ),
);
const JOINERS = new Set(words("and, also, then, so, yeah, yes, ok, okay, umm, um, uh"));
const MOVE_SKIPPED = new Set(words("it, this, that, to, till, until, for, on, by, back"));
const NEGATIONS = new Set(
  words(
    "not, no, never, isn't, isnt, wasn't, wasnt, hasn't, hasnt, haven't, havent, hadn't, hadnt, didn't, didnt, " +
      "don't, dont, doesn't, doesnt, can't, cant, cannot, won't, wont, nahi, nahin, nhi",
  ),
);

type Group = "in_progress" | "waiting" | "todo" | "move" | "skip" | "remove" | "done";

interface Cue {
  group: Group;
  phrase: string[];
  free?: boolean;
  whole?: boolean;
  when?: string;
}

const WEEKDAYS = words("monday, tuesday, wednesday, thursday, friday, saturday, sunday");

function cues(group: Group, list: string, extra: Partial<Cue> = {}): Cue[] {
  return words(list).map((p) => ({ group, phrase: p.split(" "), ...extra }));
}

const CUES: Cue[] = ([
  ...cues(
    "in_progress",
    "working on, started, starting, begun, began, in progress, underway, under way, on it, doing it, doing this, " +
      "doing that, kar raha hoon, kar raha hu, kar rahi hoon, kar rahi hu, chal raha hai, shuru kar diya, shuru ho " +
      "gaya, start kar diya, start ho gaya, going good, going well, going fine, going ok, going okay, going " +
      "alright, going great, going smoothly, going on, ongoing, in the middle, halfway, half way, midway, making " +
      "progress, making good progress, making some progress, making steady progress, making headway, progressing, " +
      "on the way",
  ),
  ...cues(
    "waiting",
    "waiting, blocked, pending, stuck, on hold, held up, intezaar, intezar, atka hua, rukka hua, wait kar raha " +
      "hoon, wait kar rahi hoon",
    { free: true },
  ),
  ...cues(
    "todo",
    "not started, not yet started, yet to start, yet to begin, not begun, haven't started, hasn't started, didn't " +
      "start, back to to do, back to todo",
  ),
  ...cues("todo", "to do, todo, reset", { whole: true }),
  ...cues("move", "move, push, postpone, shift, reschedule, delay, defer, put off", { free: true }),
  ...cues(
    "move",
    "tomorrow, tmrw, tomorow, tommorow, tommorrow, day after tomorrow, next week, next month, this weekend, next " +
      "weekend",
  ),
  ...WEEKDAYS.flatMap((d) => cues("move", `${d}, this ${d}, next ${d}`)),
  { group: "move" as const, phrase: ["weekend"], when: "this weekend" },
  { group: "move" as const, phrase: ["later"], when: "tomorrow" },
  { group: "move" as const, phrase: ["baad", "mein"], when: "tomorrow" },
  { group: "move" as const, phrase: ["agle", "hafte"], when: "next week" },
  ...cues(
    "skip",
    "later today, this evening, this afternoon, this morning, tonight, in an hour, in a while, in a bit, after lunch",
  ),
  ...cues(
    "remove",
    "delete, remove, cancel, cancelled, canceled, erase, trash, discard, scrap, get rid of, throw away, throw it " +
      "away, drop it, forget it, kill it",
  ),
  ...cues("done", DONE_PHRASES.join(", ")),
] as Cue[]).sort((a, b) => Number(!!b.free) - Number(!!a.free) || b.phrase.length - a.phrase.length);

const DONE_SORTED = DONE_PHRASES.map((p) => p.split(" ")).sort((a, b) => b.length - a.length);

interface Word {
  word: string;
  start: number;
  end: number;
}

const EDGE = /^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu;

function split(text: string): Word[] {
  const out: Word[] = [];
  const pattern = /[^\s\-\u2010-\u2015]+/g;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    const word = m[0].toLowerCase().replace(/[\u2018\u2019\u02bc]/g, "'").replace(EDGE, "");
    if (word) out.push({ word, start: m.index, end: m.index + m[0].length });
  }
  return out;
}

function startsWith(list: Word[], at: number, phrase: string[]): boolean {
  return phrase.every((p, i) => list[at + i]?.word === p);
}

export function readStatusLine(raw: string): Reading {
  const text = raw.trim();
  const all = split(text);
  if (all.length === 0) return { kind: "empty" };
  if (text.endsWith("?")) return { kind: "unsure", reason: "none" };
  let first = 0;
  while (first < all.length && FILLERS.has(all[first].word)) first += 1;
  const list = all.slice(first);
  if (list.length === 0) return { kind: "unsure", reason: "none" };

  const done = DONE_SORTED.find((phrase) => startsWith(list, 0, phrase));
  if (done) {
    let next = done.length;
    while (next < list.length && JOINERS.has(list[next].word)) next += 1;
    if (next < list.length && DONE_BLOCKERS.has(list[next].word)) return { kind: "unsure", reason: "none" };
    return { kind: "done", note: next < list.length ? text.slice(list[next].start).trim() : "" };
  }

  const claimed = new Array<boolean>(list.length).fill(false);
  const found: { cue: Cue; at: number }[] = [];
  for (const cue of CUES) {
    if (cue.whole && cue.phrase.length !== list.length) continue;
    for (let at = 0; at + cue.phrase.length <= list.length; at += 1) {
      if (!startsWith(list, at, cue.phrase)) continue;
      if (cue.phrase.some((_, i) => claimed[at + i])) continue;
      const end = cue.free ? list.length : at + cue.phrase.length;
      for (let i = at; i < end; i += 1) claimed[i] = true;
      found.push({ cue, at });
    }
  }
  const groups = new Set(found.map((f) => f.cue.group));
  if (groups.has("remove")) return { kind: "unsure", reason: "remove" };
  if (groups.has("skip") || groups.has("done")) {
    const others = [...groups].filter((g) => g !== "skip" && g !== "done");
    return { kind: "unsure", reason: others.length > 0 ? "two" : "none" };
  }
  if (list.some((w, i) => !claimed[i] && NEGATIONS.has(w.word)) || groups.size === 0)
    return { kind: "unsure", reason: "none" };
  if (groups.size > 1) return { kind: "unsure", reason: "two" };
  const [group] = [...groups];
  if (group !== "move") return { kind: "status", status: group as "todo" | "in_progress" | "waiting" };

  const whens = new Set<string>();
  for (const { cue, at } of found) {
    if (cue.when) whens.add(cue.when);
    else if (!cue.free) whens.add(cue.phrase.join(" "));
    else {
      let next = at + cue.phrase.length;
      while (next < list.length && MOVE_SKIPPED.has(list[next].word)) next += 1;
      if (next < list.length) {
        const rest = text.slice(list[next].start).replace(/[^\p{L}\p{N}]+$/u, "");
        if (rest) whens.add(rest.toLowerCase());
      }
    }
  }
  if (whens.size === 1) return { kind: "move", when: [...whens][0] };
  return { kind: "unsure", reason: whens.size === 0 ? "none" : "two" };
}

export const STATUS_WORDS: Record<string, string> = { todo: "to do", in_progress: "in progress", waiting: "waiting" };
export const REMOVE_HINT = "To remove a task, use its menu.";
export const UNSURE_HINT = "I did not catch a status. Try: working on it, waiting for someone, done, or tomorrow.";
