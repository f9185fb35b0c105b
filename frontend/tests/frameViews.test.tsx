// Kept pages and the texts the General and About sections compute from the shared values.
import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { PageKeep, usePageShown, usePageVisible } from "../src/frame/PageKeep";
import { agreementSub } from "../src/settings/AboutSection";
import { setZone } from "../src/state/clock";
import { microphoneOptions, paletteNote, shortcutNote, shortcutSub } from "../src/settings/GeneralSection";
import { dictationKeyChoicesFor, hotkeyLabel } from "../src/state/hotkeys";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = "";
});

describe("PageKeep", () => {
  it("mounts on first show, hides instead of unmounting, and reports each return", () => {
    const shownCalls: number[] = [];
    let mounts = 0;
    function Page() {
      const visible = usePageVisible();
      const [id] = useState(() => ++mounts);
      usePageShown(() => shownCalls.push(id));
      return <p data-visible={String(visible)}>page {id}</p>;
    }
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const render = (show: boolean) =>
      act(() =>
        root.render(
          <PageKeep show={show}>
            <Page />
          </PageKeep>,
        ),
      );

    render(false);
    expect(host.innerHTML).toBe("");
    render(true);
    const keep = host.querySelector(".page-keep")!;
    expect(keep.hasAttribute("hidden")).toBe(false);
    expect(shownCalls).toEqual([]);
    render(false);
    expect(keep.hasAttribute("hidden")).toBe(true);
    expect(host.querySelector("p")!.dataset.visible).toBe("false");
    render(true);
    render(false);
    render(true);
    expect(mounts).toBe(1);
    expect(shownCalls).toEqual([1, 1]);
    act(() => root.unmount());
  });

  it("reads as visible outside any kept page", () => {
    let seen: boolean | undefined;
    function Probe() {
      seen = usePageVisible();
      return null;
    }
    const root = createRoot(document.createElement("div"));
    act(() => root.render(<Probe />));
    expect(seen).toBe(true);
    act(() => root.unmount());
  });
});

describe("General section texts", () => {
  it("keeps an unplugged chosen microphone as its own option", () => {
    const devices = [
      { name: "MacBook Microphone", isDefault: true },
      { name: "USB Mic", isDefault: false },
    ];
    expect(microphoneOptions(devices, { chosen: "Headset", active: "MacBook Microphone", connected: false })).toEqual([
      { value: "", label: "Follow the system default" },
      { value: "MacBook Microphone", label: "MacBook Microphone (system default)" },
      { value: "USB Mic", label: "USB Mic" },
      { value: "Headset", label: "Headset (not connected)" },
    ]);
    expect(microphoneOptions([], { chosen: " ", active: "", connected: false })).toHaveLength(1);
  });

  it.each([
    [{ id: "off", label: "Off", registered: false, choices: [] }, "", ""],
    [{ id: "alt+p", label: "Alt+P", registered: false, choices: [] }, "", "Alt+P is already taken by another program on this PC, so nothing is bound. Pick another one."],
    [{ id: "alt+p", label: "Alt+P", registered: true, choices: [] }, "Saving failed.", "Saving failed."],
    [null, "Saving failed.", "Saving failed."],
  ])("palette note for %j", (palette, paletteError, note) => {
    expect(paletteNote({ palette, paletteError })).toBe(note);
  });

  it("offers the keys of a PC keyboard, and Fn only to whoever has it stored", () => {
    const labels = (current: string | null) => dictationKeyChoicesFor(current).map((c) => c.label);
    const pc = ["Super+Shift+D", "Right Super", "Right Alt", "Right Shift"];
    expect(labels("right_option")).toEqual(pc);
    expect(labels(null)).toEqual(pc);
    expect(labels("fn")).toEqual(["Fn", ...pc]);
    expect(hotkeyLabel("fn")).toBe("Fn");
    expect(hotkeyLabel("right_option")).toBe("Right Alt");
  });

  it("words the shortcut row for single keys and combinations", () => {
    expect(shortcutSub("right_option")).toBe(
      "Hold to record, release to finish. Double-tap to keep recording hands-free, then press once to stop. Super+Shift+D always keeps working as a backup.",
    );
    expect(shortcutSub("cmd+shift+d")).toMatch(/^Hold to record, release to finish. Tap once to keep recording/);
    expect(shortcutNote({ activeShortcut: { label: "", registered: false }, hotkeyError: "x" })).toMatch(
      /^Windows would not let Voxmere use this shortcut\. /,
    );
    expect(shortcutNote({ activeShortcut: { label: "Fn", registered: true }, hotkeyError: "x" })).toBe("x");
  });
});

describe("About section: the licence row", () => {
  it.each([
    [null, "Version …."],
    [{ version: "1.0", accepted: true }, "Version 1.0."],
    [{ version: "1.0", accepted: false, acceptedAt: "2026-03-04T10:00:00Z" }, "Version 1.0."],
    [{ version: "1.0", accepted: true, acceptedAt: "2026-03-04T10:00:00Z" }, "Version 1.0, accepted on 4 Mar 2026."],
    [{ version: "1.0", accepted: true, acceptedAt: 1772618400 }, "Version 1.0, accepted on 4 Mar 2026."],
  ])("%j", (record, text) => {
    expect(agreementSub(record, "en-GB")).toBe(text);
  });

  it("writes the day of acceptance on the computer's clock, where the browser reads another zone", () => {
    setZone([{ start: 0, offset: 600 }]);
    try {
      expect(agreementSub({ version: "1.0", accepted: true, acceptedAt: "2026-03-04T20:00:00Z" }, "en-GB")).toBe(
        "Version 1.0, accepted on 5 Mar 2026.",
      );
    } finally {
      setZone(null);
    }
  });
});
