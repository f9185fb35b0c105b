import { act, createRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DayField, type DayFieldHandle } from "../src/tasks/DayField";
import { cleanup, click, fire, press, render, typeInto } from "./kitRender";

// Answers of the date reader for 27 Dec 2026, 19:10, as it gives them (the parts the field reads).
const date = { kind: "date" };
const READER: Record<string, object> = {
  tomorrow: { dueDate: "2026-12-28", dueTime: null, durationMin: null, leftover: [], spans: [date] },
  "tomorrow at 3pm": { dueDate: "2026-12-28", dueTime: "15:00", durationMin: null, leftover: [], spans: [date, { kind: "time" }] },
  "for 2 hours": { dueDate: null, dueTime: null, durationMin: 120, leftover: [], spans: [{ kind: "duration" }] },
  yesterday: { dueDate: null, dueTime: null, durationMin: null, leftover: ["yesterday"], spans: [{ kind: "unsure" }] },
  "last week": { dueDate: null, dueTime: null, durationMin: null, leftover: ["last week"], spans: [{ kind: "unsure" }] },
  blah: { dueDate: null, dueTime: null, durationMin: null, leftover: [], spans: [] },
  "Monday Tuesday": { dueDate: null, dueTime: null, durationMin: null, leftover: [], spans: [date, date] },
  "1 Jan 2020": { dueDate: "2020-01-01", dueTime: null, durationMin: null, leftover: [], spans: [date] },
};

let asked: string[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 11, 27, 19, 10));
  asked = [];
  window.__voxmereShell = {
    invoke: async (name, args) => {
      const text = (args as { text: string }).text;
      asked.push(`${name}:${text}`);
      if (!(text in READER)) throw "Those words could not be read.";
      return READER[text];
    },
    listen: async () => () => {},
  };
});

afterEach(() => {
  cleanup();
  delete window.__voxmereShell;
  vi.useRealTimers();
});

function Holder({ start, earliest, dayOnly, changes }: { start: string; earliest?: string; dayOnly?: boolean; changes: string[] }) {
  const [value, setValue] = useState(start);
  return (
    <DayField
      label="Finish by"
      value={value}
      earliest={earliest}
      dayOnly={dayOnly}
      placeholder="No date"
      onChange={(day) => {
        changes.push(day);
        setValue(day);
      }}
    />
  );
}

function field(start = "", earliest?: string, dayOnly = true) {
  const changes: string[] = [];
  const { host } = render(<Holder start={start} earliest={earliest} dayOnly={dayOnly} changes={changes} />);
  const input = host.querySelector<HTMLInputElement>("input")!;
  const error = () => host.querySelector('[role="alert"]')?.textContent ?? "";
  return { host, input, changes, error };
}

async function settle() {
  await act(async () => {});
}

const DAY_ONLY = "Type a day only, like tomorrow or 15 Oct.";
const PAST = "Pick today or a later day.";
const UNREADABLE = "That is not a day I can read. Try tomorrow, 15 Oct or next Friday.";

describe("the day field's reading of typed text", () => {
  it.each([
    ["a real day is taken as typed, without the reader", "2027-01-15", {}, "2027-01-15", "", false],
    ["words that name a day", "tomorrow", {}, "2026-12-28", "", true],
    ["a day with a time, in day-only mode", "tomorrow at 3pm", {}, null, DAY_ONLY, true],
    ["a day with a time, when a time may be said", "tomorrow at 3pm", { dayOnly: false }, "2026-12-28", "", true],
    ["a length and no day", "for 2 hours", {}, null, DAY_ONLY, true],
    ["words of the past", "yesterday", {}, null, PAST, true],
    ["more words of the past", "last week", {}, null, PAST, true],
    ["words the reader cannot read", "blah", {}, null, UNREADABLE, true],
    ["two days that clash", "Monday Tuesday", {}, null, UNREADABLE, true],
    ["a reader that refuses", "qwerty", {}, null, UNREADABLE, true],
    ["a written day that does not exist", "2026-02-30", {}, null, UNREADABLE, false],
    ["a written day before the earliest", "2026-12-01", { earliest: "2026-12-27" }, null, "Pick Sun 27 Dec or later.", false],
    ["a read day before the earliest", "1 Jan 2020", { earliest: "2026-12-27" }, null, "Pick Sun 27 Dec or later.", true],
    ["an earliest in another year shows its year", "2027-03-01", { earliest: "2027-03-10" }, null, "Pick Wed 10 Mar 2027 or later.", false],
    ["the earliest day itself", "2026-12-27", { earliest: "2026-12-27" }, "2026-12-27", "", false],
  ])("%s", async (_case, typed, rules: { earliest?: string; dayOnly?: boolean }, day, sentence, readerAsked) => {
    const { input, changes, error } = field("", rules.earliest, rules.dayOnly ?? true);
    typeInto(input, typed);
    press(input, "Enter");
    await settle();
    expect(changes).toEqual(day ? [day] : []);
    expect(error()).toBe(sentence);
    expect(input.value).toBe(day ?? typed); // a refused text stays to be mended
    expect(input.getAttribute("aria-invalid")).toBe(sentence ? "true" : null);
    expect(asked).toEqual(readerAsked ? [`task_parse_when:${typed}`] : []);
  });

  it("takes an emptied field as no day", async () => {
    const { input, changes } = field("2027-01-15");
    typeInto(input, "  ");
    press(input, "Enter");
    await settle();
    expect(changes).toEqual([""]);
    expect(input.value).toBe("");
  });
});

describe("the day field's keys", () => {
  it("takes the typing when the field is left, and drops it on Escape", async () => {
    const { input, changes, error } = field("2027-01-15");
    typeInto(input, "tomorrow");
    fire(input, "focusout"); // what React hears as leaving the field
    await settle();
    expect(changes).toEqual(["2026-12-28"]);

    typeInto(input, "yesterday");
    press(input, "Enter");
    await settle();
    expect(error()).toBe(PAST);
    const escape = press(input, "Escape");
    expect(escape.defaultPrevented).toBe(true);
    expect(input.value).toBe("2026-12-28");
    expect(error()).toBe("");
    fire(input, "focusout"); // what React hears as leaving the field
    await settle();
    expect(changes).toEqual(["2026-12-28"]);
  });

  it("leaves Escape to the form around it when nothing was typed", () => {
    const { input } = field("2027-01-15");
    const escape = press(input, "Escape");
    expect(escape.defaultPrevented).toBe(false);
  });

  it("keeps a reading that comes back after more was typed from overwriting the typing", async () => {
    const { input, changes } = field("");
    typeInto(input, "tomorrow");
    press(input, "Enter");
    typeInto(input, "tomorrow at");
    await settle();
    expect(changes).toEqual([]);
    expect(input.value).toBe("tomorrow at");
  });

  it("opens the calendar on Arrow Down, with days before the earliest shut, and takes a pressed day", async () => {
    const { host, input, changes } = field("", "2026-12-27");
    const opened = press(input, "ArrowDown");
    expect(opened.defaultPrevented).toBe(true);
    const calendar = document.querySelector<HTMLElement>('[role="dialog"][aria-label="Finish by"]')!;
    expect(calendar.querySelector('[role="group"]')?.getAttribute("aria-label")).toBe("December 2026");
    const day = (label: string) => calendar.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
    expect(day("Saturday 26 December 2026").disabled).toBe(true);
    expect(document.activeElement).toBe(day("Sunday 27 December 2026"));
    click(day("Wednesday 30 December 2026"));
    expect(changes).toEqual(["2026-12-30"]);
    expect(input.value).toBe("2026-12-30");
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(host.querySelector("button")?.getAttribute("aria-expanded")).toBe("false");
  });
});

describe("the day field's handle", () => {
  it("takes typing not yet taken for a form that is saved at once, and says when it was refused", async () => {
    const handle = createRef<DayFieldHandle>();
    const changes: string[] = [];
    const typing: boolean[] = [];
    const { host } = render(
      <DayField label="Finish by" value="" handle={handle} onChange={(d) => changes.push(d)} onTyping={(t) => typing.push(t)} />,
    );
    const input = host.querySelector<HTMLInputElement>("input")!;
    typeInto(input, "tomorrow");
    expect(typing.at(-1)).toBe(true);
    // Leaving the field for the form's button and the button itself both commit: one reading serves both.
    fire(input, "focusout");
    let day: string | null | undefined;
    await act(async () => {
      day = await handle.current!.commit();
    });
    expect(day).toBe("2026-12-28");
    expect(changes).toEqual(["2026-12-28"]);
    expect(asked).toEqual(["task_parse_when:tomorrow"]);

    typeInto(input, "yesterday");
    await act(async () => {
      day = await handle.current!.commit();
    });
    expect(day).toBeNull();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(PAST);
    expect(changes).toEqual(["2026-12-28"]);
  });
});
