// The no-target note's payload and its countdown's hold rule.
import { describe, expect, it } from "vitest";
import { Countdown, NOTE_SHOWN_MS, readNotePayload } from "../src/cards/noteCardModel";

describe("readNotePayload", () => {
  it("takes the object form, a plain string as token 0, and nothing else", () => {
    expect(readNotePayload({ text: "hi", token: 4 })).toEqual({ text: "hi", token: 4 });
    expect(readNotePayload({ text: "hi" })).toEqual({ text: "hi", token: 0 });
    expect(readNotePayload("plain")).toEqual({ text: "plain", token: 0 });
    for (const odd of [null, 3, { token: 1 }, { text: 5 }]) expect(readNotePayload(odd)).toBeNull();
  });
});

describe("Countdown", () => {
  it("hovered at 4 s and left after 10 s, it runs out about 1 s after leaving", () => {
    const countdown = new Countdown(NOTE_SHOWN_MS, 0);
    countdown.pause(4000);
    expect(countdown.remaining(9000)).toBe(1000);
    countdown.resume(14000);
    expect(countdown.remaining(14500)).toBe(500);
    expect(countdown.remaining(15000)).toBe(0);
  });

  it("pausing or resuming twice changes nothing", () => {
    const countdown = new Countdown(5000, 0);
    countdown.pause(1000);
    countdown.pause(3000);
    countdown.resume(4000);
    countdown.resume(4500);
    expect(countdown.remaining(5000)).toBe(3000);
  });
});
