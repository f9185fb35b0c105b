import { describe, expect, it } from "vitest";
import { batteryFloorText } from "../src/settings/AwakeSection";
import { updateStatusText } from "../src/settings/UpdatesPanel";

describe("the update line", () => {
  const now = 1_800_000_000_000;
  it.each([
    [null, "Not checked yet."],
    [{ checked: true, available: false, current: "1.0.4" }, "This is the newest version."],
    [{ checked: true, available: true, current: "1.0.4", version: "1.0.5" }, "Voxmere 1.0.5 is ready to install."],
    [
      { checked: true, available: true, current: "1.0.4", version: "1.0.5", laterUntil: now / 1000 + 60 },
      "Voxmere 1.0.5 is available. You chose to be reminded later.",
    ],
    [
      { checked: true, available: true, current: "1.0.4", version: "1.0.5", laterUntil: now / 1000 - 60 },
      "Voxmere 1.0.5 is ready to install.",
    ],
    [{ checked: false, available: false, current: "1.0.4", reason: "Offline Lock is on" }, "No check: Offline Lock is on."],
    [{ checked: false, available: false, current: "", reason: "Could not reach it." }, "No check: Could not reach it."],
  ])("%j", (status, text) => {
    expect(updateStatusText(status, now)).toBe(text);
  });
});

describe("the battery line", () => {
  it("names the floor, or says nothing ends it", () => {
    expect(batteryFloorText(20)).toBe("Turns itself off on battery power once the battery is down to 20%.");
    expect(batteryFloorText(0)).toBe("Keeps going on battery power until the time is up.");
    expect(batteryFloorText(undefined)).toBe("Keeps going on battery power until the time is up.");
  });
});
