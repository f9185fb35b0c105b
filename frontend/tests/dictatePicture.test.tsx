import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";
import { DictatePicture } from "../src/pictures/PagePicture";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

it("a Dictate page left open across 11:00 changes its picture within a minute", async () => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 5, 1, 10, 59, 30));
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<DictatePicture />));
  const src = () => host.querySelector("img")!.getAttribute("src");
  expect(src()).toBe("/images/dictate-morning.webp");
  await act(async () => vi.advanceTimersByTime(60_000));
  expect(src()).toBe("/images/dictate-day.webp");
  await act(async () => root.unmount());
});
