import { describe, expect, it } from "vitest";
import {
  byteToStringOffset,
  chips,
  eitherOr,
  halfChoice,
  kept,
  keptTitle,
  spanText,
  wordsToCheck,
  type Span,
  type WhenAnswer,
} from "../src/tasks/phrases/answer";
import { splitTaskLines, taskFromLine } from "../src/tasks/phrases/taskLines";
import {
  checkItem,
  countsLine,
  defaultWhen,
  formFromItem,
  itemMenu,
  itemPatch,
  itemPreview,
  scheduleLine,
  type ItemForm,
  type ReminderItem,
} from "../src/tasks/phrases/reminderItems";

const bytes = (s: string) => new TextEncoder().encode(s).length;

/** A span over the first occurrence of `words` in `text`, in UTF-8 bytes as the reader gives it. */
function span(text: string, words: string, kind: string, certain = true): Span {
  const at = text.indexOf(words);
  const start = bytes(text.slice(0, at));
  return { start, end: start + bytes(words), kind, certain };
}

function answer(fields: Partial<WhenAnswer>): WhenAnswer {
  return {
    dueDate: null, dueTime: null, durationMin: null, repeat: null, reminder: null, title: "", unsure: false,
    ambiguous: [], leftover: [], rolledForward: false, halfImplied: false, spans: [], deadlineDate: null,
    deadlineTime: null, deadlineAmbiguous: [], deadlineHalfImplied: false, ...fields,
  };
}

const now = { today: "2025-02-03", time: "10:00" };

describe("spans in UTF-8 bytes", () => {
  const text = "Café 😀 at 7 with Zoë";
  it("cut the same words the reader meant, past an accent and an emoji", () => {
    expect(spanText(text, span(text, "at 7", "time"))).toBe("at 7");
    expect(spanText(text, span(text, "Zoë", "unsure"))).toBe("Zoë");
    expect(byteToStringOffset(text, bytes("Café 😀 "))).toBe("Café 😀 ".length);
  });

  it.each([
    ["start below 0", { start: -1, end: 3 }],
    ["end past the text", { start: 0, end: bytes(text) + 1 }],
    ["start not before end", { start: 4, end: 4 }],
  ])("name no text when %s", (_case, range) => {
    expect(spanText(text, range)).toBe("");
  });
});

describe("the half of the day", () => {
  it("rolled forward to tomorrow 07:00 at 10:00 offers tomorrow 07:00 and today 19:00", () => {
    const text = "call mum at 7";
    const a = answer({
      dueDate: "2025-02-04", dueTime: "07:00", halfImplied: true, rolledForward: true, title: "call mum",
      spans: [span(text, "at 7", "time", false)],
    });
    const half = halfChoice(text, a, {}, now)!;
    expect([half.am.date, half.am.time, half.pm.date, half.pm.time]).toEqual(["2025-02-04", "07:00", "2025-02-03", "19:00"]);
    expect([half.am.label, half.pm.label]).toEqual(["Tue 4 Feb, 07:00", "Today, 19:00"]);
    expect(kept(text, a, {}, now)).toEqual({ date: "2025-02-04", time: null, open: "half" });
    expect(kept(text, a, { half: "pm" }, now)).toEqual({ date: "2025-02-03", time: "19:00", open: null });
  });

  it("a time passed today moves the other reading to tomorrow", () => {
    const a = answer({ dueDate: "2025-02-03", dueTime: "21:00", halfImplied: true });
    const half = halfChoice("x", a, {}, { today: "2025-02-03", time: "11:00" })!;
    expect([half.am.date, half.am.time, half.pm.date]).toEqual(["2025-02-04", "09:00", "2025-02-03"]);
  });

  it("00:30 offers no choice", () => {
    const a = answer({ dueDate: "2025-02-03", dueTime: "00:30", halfImplied: true });
    expect(halfChoice("x", a, {}, now)).toBeNull();
    expect(kept("x", a, {}, now).time).toBe("00:30");
  });
});

describe("either-or times and days that fit twice", () => {
  const text = "dentist at 3 or 4";
  const a = answer({
    dueDate: "2025-02-04", dueTime: "15:00", unsure: true, title: "dentist",
    spans: [span(text, "at 3", "time"), span(text, "4", "unsure", false)],
  });

  it("shows both times, keeps none until one is picked, and asks nothing else", () => {
    expect(eitherOr(text, a)).toEqual({ first: "at 3", second: "4" });
    expect(kept(text, a, {}, now)).toEqual({ date: "2025-02-04", time: null, open: "either" });
    expect(kept(text, a, { time: "16:00" }, now).time).toBe("16:00");
    expect(wordsToCheck(text, a)).toBe("");
  });

  it("a clock joined by other words is no either-or", () => {
    const other = "dentist at 3 then 4";
    const b = { ...a, spans: [span(other, "at 3", "time"), span(other, "4", "unsure", false)] };
    expect(eitherOr(other, b)).toBeNull();
    expect(wordsToCheck(other, b)).toBe("4");
  });

  it("two dates that fit keep no day until one is picked", () => {
    const t = "lunch on the 5th";
    const b = answer({ dueDate: "2025-02-05", ambiguous: ["2025-02-05", "2025-03-05"], spans: [span(t, "on the 5th", "date")] });
    expect(kept(t, b, {}, now)).toEqual({ date: null, time: null, open: "day" });
    expect(kept(t, b, { day: "2025-03-05" }, now).date).toBe("2025-03-05");
    expect(kept(t, b, { day: "2025-04-05" }, now).open).toBe("day");
  });

  it("times said twice keep the typed words as the title", () => {
    const t = "call at 3 at 5";
    const b = answer({ title: "call", spans: [span(t, "at 3", "time"), span(t, "at 5", "time")] });
    expect(keptTitle(t, b)).toBe(t);
    expect(wordsToCheck(t, b)).toBe("at 3, at 5");
  });
});

describe("chips", () => {
  it("show the day, the length, the repeat, the quiet start reminder and the category to create", () => {
    const t = "gym tomorrow at 7am for 1h every day #health";
    const a = answer({
      dueDate: "2025-02-04", dueTime: "07:00", durationMin: 60, title: "gym",
      repeat: { kind: "daily", every: 1, anchor: "catch_up" },
    });
    const shown = chips(t, a, {}, now, {
      reminderWords: () => "",
      remindAtTaskTime: true,
      category: { name: "health", known: false },
    });
    expect(shown.map((c) => c.text)).toEqual(["Tue 4 Feb, 07:00 to 08:00", "1 h", "Every day", "At the start", "Create health"]);
  });
});

describe("pasted task lines", () => {
  it("strip bullets and numbers and drop empty lines", () => {
    expect(splitTaskLines("- one\n\n  2) two\r\n• three\n10. four\n-five")).toEqual(["one", "two", "three", "four", "-five"]);
  });

  it("leave out what a goal's task cannot keep, with its note", () => {
    const twoDays = taskFromLine("x", answer({ title: "x", ambiguous: ["2025-02-05", "2025-03-05"] }), now);
    expect([twoDays.input.dueDate, twoDays.note]).toEqual([null, "Two days fit these words, so no day was kept."]);
    const repeat = taskFromLine(
      "water plants daily at 9:00",
      answer({ title: "water plants", dueDate: "2025-02-04", dueTime: "09:00", durationMin: 20, reminder: "at_time", repeat: { kind: "daily", every: 1, anchor: "catch_up" } }),
      now,
    );
    expect(repeat).toEqual({
      input: {
        title: "water plants", dueDate: "2025-02-04", dueTime: "09:00", timeboxMin: 20, timeboxStart: "09:00",
        reminder: "at_time", source: "typed", sourceText: "water plants daily at 9:00",
      },
      note: "A goal's tasks do not repeat, so the repeat was left out.",
    });
    const half = taskFromLine("ring at 7", answer({ title: "ring", dueDate: "2025-02-04", dueTime: "07:00", halfImplied: true, durationMin: 30 }), now);
    expect([half.input.dueTime, half.input.timeboxMin, half.note]).toEqual([null, undefined, "AM or PM was not said, so no time was kept."]);
  });
});

describe("reminder items", () => {
  const form = (fields: Partial<ItemForm>): ItemForm => ({ title: "Tablet", date: "2025-02-04", time: "08:00", repeat: "none", every: "2", ...fields });

  it.each([
    [{ title: " " }, "Say what to remind you about."],
    [{ date: "" }, "Pick a day."],
    [{ time: "" }, "Pick a time."],
    [{ repeat: "days" as const, every: "366" }, "Every how many days? Use a whole number from 1 to 365."],
    [{ repeat: "days" as const, every: "1.5" }, "Every how many days? Use a whole number from 1 to 365."],
    [{ date: "2025-02-03", time: "10:00" }, "That time has passed. Pick a time that is still ahead."],
    [{ date: "2025-02-03", time: "10:01" }, null],
  ])("check %o", (fields, refusal) => {
    expect(checkItem(form(fields), null, now.today, now.time)).toBe(refusal);
  });

  it("an edit that leaves the time alone is not refused for a time gone by", () => {
    const old = form({ date: "2025-02-01" });
    expect(checkItem({ ...old, title: "Pill" }, old, now.today, now.time)).toBeNull();
  });

  it("defaults to 08:00 today before eight, else tomorrow", () => {
    expect(defaultWhen("2025-02-03", "07:59")).toEqual({ date: "2025-02-03", time: "08:00" });
    expect(defaultWhen("2025-02-03", "08:00")).toEqual({ date: "2025-02-04", time: "08:00" });
  });

  it("edits of a weekly item send the title alone, and the repeat again when the day moves", () => {
    const weekly = formFromItem({
      id: 1, title: "Bins", status: "todo", dueDate: "2025-02-04", dueTime: "07:00",
      repeat: { kind: "weekly", every: 1, byDay: "tue", anchor: "catch_up" },
    });
    expect(weekly.repeat).toBe("weekly");
    expect(itemPatch({ ...weekly, title: "Bins out" }, weekly)).toEqual({ title: "Bins out" });
    expect(itemPatch({ ...weekly, date: "2025-02-05" }, weekly)).toEqual({
      dueDate: "2025-02-05",
      repeat: { id: null, kind: "weekly", every: 1, byDay: null, monthDay: null, nth: null, anchor: "catch_up", untilDate: null },
    });
  });

  it("previews when it goes off and how it repeats", () => {
    expect(itemPreview(form({ repeat: "days", every: "3" }), now.today)).toBe(
      "Goes off tomorrow, Tuesday 4 February 2025, 08:00. Then every 3 days.",
    );
    expect(itemPreview(form({ date: "2025-02-10" }), now.today)).toBe("Goes off Monday 10 February 2025, 08:00.");
  });
});

describe("the reminders list's schedule line", () => {
  const daily = { kind: "daily", every: 1, anchor: "catch_up" };
  const item = (fields: Partial<ReminderItem>): ReminderItem => ({ id: 1, title: "Tablet", status: "todo", ...fields });

  // Today is Monday 3 February 2025.
  it.each([
    [{ repeat: daily, dueDate: "2025-02-03", dueTime: "08:00" }, "Every day at 08:00"],
    [{ repeat: { kind: "weekly", every: 1, byDay: "tue", anchor: "catch_up" }, dueTime: "07:30" }, "Every Tuesday at 07:30"],
    [{ dueDate: "2025-02-07", dueTime: "18:00" }, "Fri 7 Feb at 18:00"],
    [{ dueDate: "2026-01-02", dueTime: "18:00" }, "Fri 2 Jan 2026 at 18:00"],
    [{ dueDate: "2025-02-07" }, "Fri 7 Feb at 09:00"],
    [{ dueTime: "21:15" }, "At 21:15"],
    [{ repeat: daily, dueTime: "08:00", lastTakenLocal: "2025-02-02 08:03" }, "Every day at 08:00, last taken yesterday"],
    [{ repeat: daily, dueTime: "08:00", lastTakenLocal: "2025-02-01 08:03" }, "Every day at 08:00, last taken Saturday"],
    [{ repeat: daily, dueTime: "08:00", lastTakenLocal: "2025-01-28 08:03" }, "Every day at 08:00, last taken Tuesday"],
    [{ repeat: daily, dueTime: "08:00", lastTakenLocal: "2025-01-27 08:03" }, "Every day at 08:00, last taken Mon 27 Jan"],
    [{ repeat: daily, dueTime: "08:00", lastTakenLocal: "2025-02-03 08:03" }, "Every day at 08:00"],
    [{ repeat: daily, dueTime: "08:00", paused: true, lastTakenLocal: "2025-02-02 08:03" }, "Every day at 08:00"],
  ])("%o", (fields, line) => {
    expect(scheduleLine(item(fields), now.today)).toBe(line);
  });

  it("offers a done item only Delete, and Resume for a paused one", () => {
    expect(itemMenu({ status: "done" }).map((i) => i.label)).toEqual(["Delete"]);
    expect(itemMenu({ status: "todo", paused: true }).map((i) => i.label)).toEqual(["Edit", "Resume", "Delete", "Make it a task"]);
    expect(itemMenu({ status: "todo" }).map((i) => i.label)).toEqual(["Edit", "Pause", "Delete", "Make it a task"]);
  });
});

describe("the reminders page's counts line", () => {
  it.each([
    [0, 0, ""],
    [1, 0, "1 reminder on"],
    [3, 0, "3 reminders on"],
    [1, 2, "1 reminder on, 2 paused"],
    [0, 1, "0 reminders on, 1 paused"],
  ])("%i on and %i paused read %j", (on, paused, line) => {
    expect(countsLine(on, paused)).toBe(line);
  });
});
