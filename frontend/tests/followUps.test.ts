import { afterEach, describe, expect, it } from "vitest";
import { setClock } from "../src/state/clock";
import {
  answerLabel,
  answerVoice,
  avatarClass,
  cycleFocus,
  foldList,
  followUpVoice,
  laterChoices,
  pauseText,
  quietPreset,
  quietProblem,
  reminderChips,
  reminderMovedText,
  SAME_TIME_TEXT,
  shouldAsk,
  voiceLabel,
} from "../src/tasks/followups/followups";
import { forgetReminderTexts, rememberSaid, saidFor } from "../src/tasks/followups/reminderTexts";
import { helpingStatus } from "../src/tasks/followups/HelpingCard";

describe("the voice question", () => {
  it.each([
    [true, null, "2026-03-10", false],
    [false, null, "2026-03-10", true],
    [false, "not a day", "2026-03-10", true],
    [false, "2026-02-30", "2026-03-10", true],
    [false, "2026-03-10", "2026-03-10", false],
    [false, "2026-03-04", "2026-03-10", false],
    [false, "2026-03-03", "2026-03-10", true],
  ])("answered %s, last asked %s, today %s: ask %s", (answered, last, today, ask) => {
    expect(shouldAsk(answered, last, today)).toBe(ask);
  });

  it.each([
    ["playfully", "friend_90s", "friend_90s_en", "Playful, 90s"],
    ["playfully", "friend_genz", "friend_genz", "Playful, Gen Z"],
    ["playfully", "anything", "friend_everyday", "Playful"],
    ["gently", undefined, "mother", "Gentle"],
    ["firmly", undefined, "father", "Steady"],
    ["hard", undefined, "boss", "Strict"],
    ["just_remind_me", undefined, "plain", "Plain"],
    ["shout", undefined, "plain", "Plain"],
  ])("the answer %s (%s) is the voice %s, %s", (answer, style, voice, label) => {
    expect(answerVoice(answer, style)).toBe(voice);
    expect(answerLabel(answer, style)).toBe(label);
  });

  it("speaks in the follow-up's own voice, else the main person's, else plainly", () => {
    expect(followUpVoice("boss", "mother")).toBe("boss");
    expect(followUpVoice("friend_90s", null)).toBe("friend_90s_en");
    expect(followUpVoice("nobody", "mother")).toBe("mother");
    expect(followUpVoice(null, "nobody")).toBe("plain");
    expect(voiceLabel("unknown")).toBe("Plain");
    expect(avatarClass("friend_genz")).toBe("fu-av-friend");
    expect(avatarClass("x")).toBe("fu-av-plain");
  });
});

describe("follow-up texts", () => {
  it("quiet presets and the same-time sentence", () => {
    expect(quietPreset("22:00", "07:00")).toBe("22_07");
    expect(quietPreset("22:30", "07:00")).toBe("custom");
    expect(quietPreset(null, "07:00")).toBe("none");
    expect(quietProblem("07:00", "07:00")).toBe(SAME_TIME_TEXT);
    expect(quietProblem("7:00", "08:00")).not.toBeNull();
    expect(quietProblem("21:00", "08:00")).toBeNull();
  });

  it("offers this evening until half past five", () => {
    const ids = (minute: number) => laterChoices(minute).map((c) => c.id);
    expect(ids(17 * 60 + 30)).toEqual(["ten_minutes", "one_hour", "this_evening", "tomorrow_morning"]);
    expect(ids(17 * 60 + 31)).toEqual(["ten_minutes", "one_hour", "tomorrow_morning"]);
  });

  // The backend writes 12-hour times; every text shows them in the person's one clock.
  it.each([
    [false, "Reminder moved to tomorrow, 9:00 AM.", "Paused until tomorrow, 12:09 AM", "Deadline 5:00 PM", "When 9:00 AM"],
    [true, "Reminder moved to tomorrow, 09:00.", "Paused until tomorrow, 00:09", "Deadline 17:00", "When 09:00"],
  ])("moved, paused and chips on a 24-hour clock: %s", (hour24, moved, paused, deadline, when) => {
    setClock(hour24);
    expect(reminderMovedText("2026-03-11", "9:00 AM", "2026-03-10")).toBe(moved);
    expect(reminderMovedText(null, null, "2026-03-10")).toBe("Reminder moved.");
    expect(pauseText("2026-03-11 00:09", "2026-03-10")).toBe(paused);
    expect(pauseText("soon", "2026-03-10")).toBe("Paused");
    expect(reminderChips({ snoozed: true, missed: true, moment: "deadline", time: "5:00 PM" })).toEqual([
      "Back from Later",
      "Missed",
      deadline,
    ]);
    expect(reminderChips({ moment: "at_start", time: "9:00 AM" })).toEqual([when]);
    setClock(true);
  });

  it("folds a long list to three and the busy ones", () => {
    const list = [1, 2, 3, 4, 5];
    expect(foldList(list, false)).toEqual({ shown: [1, 2, 3], hidden: 2 });
    expect(foldList(list, false, (n) => n === 5)).toEqual({ shown: [1, 2, 3, 5], hidden: 1 });
    expect(foldList(list, true)).toEqual({ shown: list, hidden: 0 });
    expect(foldList([1, 2, 3], false)).toEqual({ shown: [1, 2, 3], hidden: 0 });
  });

  it("cycles the focus at both ends of a dialog", () => {
    expect(cycleFocus(3, 0, true)).toBe(2);
    expect(cycleFocus(3, -1, true)).toBe(2);
    expect(cycleFocus(3, 2, false)).toBe(0);
    expect(cycleFocus(3, -1, false)).toBe(0);
    expect(cycleFocus(3, 1, false)).toBeNull();
  });
});

describe("the reminder-text cache", () => {
  afterEach(forgetReminderTexts);

  it("keeps the newest 200 and ignores payloads without an id or a text", () => {
    for (let id = 1; id <= 201; id++) rememberSaid({ reminderId: id, text: `line ${id}`, character: "boss" });
    rememberSaid({ reminderId: "7", text: "x" });
    rememberSaid({ reminderId: 300 });
    expect(saidFor(1)).toBeNull();
    expect(saidFor(2)).toEqual({ text: "line 2", character: "boss" });
    expect(saidFor(201)).toEqual({ text: "line 201", character: "boss" });
    expect(saidFor(300)).toBeNull();
  });
});

describe("the helping question's status lines", () => {
  const person = { person: "father", answered: true, label: "Steady" };
  it.each([
    ["fewer", { person, paused: null }, "Done. Follow-ups are in the Steady style now. You can change this in Settings."],
    ["pause", { person: null, paused: { until: "2026-03-11 09:30", active: true } },
      "Paused until tomorrow, 09:30. Reminders wait until then. You can end the pause in Settings."],
    ["pause", { person: null, paused: { until: "later", active: true } },
      "Paused. Reminders wait until then. You can end the pause in Settings."],
    ["keep", { person: null, paused: null }, "Kept. I will not ask again for two weeks."],
  ] as const)("%s", (answer, reply, line) => {
    expect(helpingStatus(answer, reply, "2026-03-10")).toBe(line);
  });
});
