import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { showRefusal, showToast, Toaster } from "../src/kit";
import { all, cleanup, render } from "./kitRender";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  act(() => vi.runAllTimers());
  cleanup();
  vi.useRealTimers();
});

function advance(ms: number) {
  act(() => vi.advanceTimersByTime(ms));
}

function shown(host: HTMLElement) {
  return all(host, ".k-toast").map((t) => `${t.textContent}${t.classList.contains("k-toast-leaving") ? " (leaving)" : ""}`);
}

describe("toasts", () => {
  it("two toasts 1 s apart are both up for 0.6 s and each leaves 1.6 s after it was shown", () => {
    const { host } = render(<Toaster />);
    expect(host.innerHTML).toBe("");
    act(() => showToast("Copied"));
    advance(1000);
    act(() => showToast("Saved"));
    expect(shown(host)).toEqual(["Copied", "Saved"]);
    advance(599);
    expect(shown(host)).toEqual(["Copied", "Saved"]);
    advance(1); // 1.6 s after the first
    expect(shown(host)).toEqual(["Copied (leaving)", "Saved"]);
    advance(200);
    expect(shown(host)).toEqual(["Saved"]);
    advance(799); // 2.599 s
    expect(shown(host)).toEqual(["Saved"]);
    advance(1);
    expect(shown(host)).toEqual(["Saved (leaving)"]);
    advance(200);
    expect(host.innerHTML).toBe("");
  });

  it("tells a refusal as an alert beside the confirmations, for 6 s, and the same refusal again only once", () => {
    const { host } = render(<Toaster />);
    act(() => showToast("Copied"));
    act(() => showRefusal("The disk is full, so nothing was saved."));
    const alert = host.querySelector('[role="alert"]')!;
    expect(alert.textContent).toBe("The disk is full, so nothing was saved.");
    expect(host.querySelector('[role="status"]')!.textContent).toBe("Copied");
    advance(3000);
    act(() => showRefusal("The disk is full, so nothing was saved."));
    expect(shown(host)).toEqual(["The disk is full, so nothing was saved."]); // told once, for 6 s from now
    advance(5999);
    expect(shown(host)).toEqual(["The disk is full, so nothing was saved."]);
    advance(1);
    expect(shown(host)).toEqual(["The disk is full, so nothing was saved. (leaving)"]);
  });

  it("every mounted toaster shows the same list, in a polite live region with a check before the text", () => {
    const first = render(<Toaster />);
    const second = render(<Toaster />);
    act(() => showToast("Copied to the clipboard"));
    for (const { host } of [first, second]) {
      const region = host.querySelector(".k-toasts")!;
      expect([region.getAttribute("role"), region.getAttribute("aria-live")]).toEqual(["status", "polite"]);
      expect(shown(host)).toEqual(["Copied to the clipboard"]);
      expect(host.querySelector(".k-toast svg")?.getAttribute("width")).toBe("14");
    }
  });

  it("a toaster mounted later shows the toasts already queued, and one unmounted stops listening", () => {
    act(() => showToast("Saved"));
    const late = render(<Toaster />);
    expect(shown(late.host)).toEqual(["Saved"]);
    late.unmount();
    advance(1800);
    const after = render(<Toaster />);
    expect(after.host.innerHTML).toBe("");
  });
});
