// The main window as a whole in jsdom, over a stand-in desktop shell whose commands answer from a table and whose
// events the test sends: the gate sequence, pages that leave with their switch, and the error banner.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MainWindow } from "../src/main/MainWindow";
import { installStandInShell, type StandInShell } from "./standInShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let shell: StandInShell;
let answers: StandInShell["answers"];
let root: Root | null;
let host: HTMLElement;

beforeEach(() => {
  shell = installStandInShell();
  answers = shell.answers;
  localStorage.clear();
  window.matchMedia = (() => ({ matches: false, addEventListener() {} })) as unknown as typeof window.matchMedia;
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  delete window.__voxmereShell;
  document.body.innerHTML = "";
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 10)));

async function mount() {
  root = createRoot(host);
  await act(async () => root!.render(<MainWindow />));
  await settle();
}

async function emit(event: string, payload: unknown = null) {
  await act(async () => shell.send(event, payload));
  await settle();
}

async function click(element: Element | null | undefined) {
  expect(element).toBeTruthy();
  await act(async () => (element as HTMLElement).click());
  await settle();
}

const calls = () => shell.calls.map((call) => call.name);
const heading = () => host.querySelector(".page h1")?.textContent;
const navButton = (label: string) =>
  [...host.querySelectorAll<HTMLButtonElement>('nav[aria-label="Pages"] .nav-item')].find(
    (b) => b.querySelector(".nav-text")?.textContent === label,
  );
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text);

describe("MainWindow", () => {
  it("walks the gates in order: wizard (where the terms are accepted), locked history, then the app", async () => {
    let accepted = false;
    answers.setup_needed = () => true;
    answers.get_agreement = () => ({ version: "1.0", accepted });
    answers.accept_agreement = () => ((accepted = true), null);
    answers.complete_setup = () => null;
    answers.encryption_status = () => ({ phase: "absent" });
    await mount();
    expect(host.querySelector(".su")).toBeTruthy();
    await click(button("Agree and continue"));
    await click(button("Skip setup, I’ll do this later"));
    expect(calls()).toContain("complete_setup");
    expect(calls().lastIndexOf("get_agreement")).toBeGreaterThan(calls().indexOf("complete_setup"));
    expect(host.querySelector('[aria-label="License Agreement"]')).toBeNull();
    expect(host.querySelector('[aria-label="Your history is locked"]')).toBeTruthy();
    answers.encryption_status = () => ({ phase: "ready" });
    await click(button("Continue without my history"));
    expect(heading()).toBe("Dictate");
    expect(calls().filter((c) => c === "encryption_status")).toHaveLength(2);
  });

  it("puts the terms before the locked history when setup is done but the terms are not accepted", async () => {
    let accepted = false;
    answers.setup_needed = () => false;
    answers.get_agreement = () => ({ version: "1.0", accepted });
    answers.accept_agreement = () => ((accepted = true), null);
    answers.encryption_status = () => ({ phase: "absent" });
    await mount();
    expect(host.querySelector(".su")).toBeNull();
    expect(host.querySelector('[aria-label="License Agreement"]')).toBeTruthy();
    await click(button("Agree and continue"));
    expect(host.querySelector('[aria-label="Your history is locked"]')).toBeTruthy();
  });

  it("brings the terms back on agreement-required and returns to the same page once they are accepted", async () => {
    let accepted = true;
    answers.get_agreement = () => ({ version: accepted ? "1.0" : "2.0", accepted });
    answers.accept_agreement = () => null;
    await mount();
    await click(navButton("History"));
    accepted = false;
    await emit("agreement-required");
    expect(host.querySelector('[aria-label="License Agreement"]')).toBeTruthy();
    expect(host.querySelector(".frame-holder")!.hasAttribute("hidden")).toBe(true);
    await click(button("Agree and continue"));
    expect(host.querySelector(".frame-holder")!.hasAttribute("hidden")).toBe(false);
    expect(host.querySelector(".page-keep:not([hidden]) .history-page")).toBeTruthy();
  });

  it("leaves the Tasks and Assistant pages when their switches turn off", async () => {
    answers.get_assistant_enabled = () => true;
    answers.tasks_unhandled_count = () => 3;
    await mount();
    expect(navButton("Tasks")?.querySelector(".nav-count")?.textContent).toBe("3");
    await click(navButton("Tasks"));
    expect(heading()).toBe("Tasks");
    await emit("tasks-enabled", false);
    expect(heading()).toBe("Dictate");
    expect(navButton("Tasks")).toBeUndefined();
    await emit("assistant-open-chat", {});
    expect(heading()).toBe("Assistant");
    await emit("assistant-enabled", "yes");
    expect(heading()).toBe("Dictate");
    const groups = [...host.querySelectorAll(".nav-label-text")].map((g) => g.textContent);
    expect(groups).toEqual(["Speak", "Teach", "Engine"]);
  });

  it("shows only the fallback sentences about a rejected key, and clears the banner on the next dictation", async () => {
    await mount();
    const banner = () => host.querySelector(".err-banner")?.textContent ?? "";
    await emit("polish-fallback", "Cloud polish timed out, so the text was cleaned on this PC.");
    expect(banner()).toBe("");
    await emit("groq-fallback", "Groq rejected the saved API key, so this PC transcribed it.");
    expect(banner()).toBe("⚠️Groq rejected the saved API key, so this PC transcribed it.");
    await emit("dictation-start");
    expect(banner()).toBe("");
  });

  it("says above every page that the data folder can only be read, until it can be written again", async () => {
    const sentence =
      "Voxmere's data folder is on a drive that can only be read, so you can read and copy everything but nothing you change is saved.";
    let readOnly = true;
    answers.data_folder_notice = () => (readOnly ? sentence : null);
    await mount();
    const notice = () => host.querySelector(".folder-notice")?.textContent ?? "";
    expect(notice()).toBe("🔒" + sentence);
    await click(navButton("Settings"));
    expect(notice()).toBe("🔒" + sentence);
    readOnly = false;
    await act(async () => window.dispatchEvent(new Event("focus")));
    await settle();
    expect(notice()).toBe("");
  });

  it("opens the setup review over Settings and comes back to the same section", async () => {
    await mount();
    await click(navButton("Settings"));
    await click(button("Open"));
    expect(host.querySelector('.su[data-mode="review"]')).toBeTruthy();
    await click(button("Done"));
    expect(host.querySelector(".su")).toBeNull();
    expect(host.querySelector('nav[aria-label="Settings sections"] [aria-current="page"]')?.textContent).toBe("General");
  });

  it("moves to the page a navigate event names, and ignores unknown keys", async () => {
    await mount();
    await emit("navigate", "prompts");
    expect(heading()).toBe("Prompts");
    expect(host.querySelector("#nav-teach")!.closest(".nav-group")!.querySelector(".nav-label")!.getAttribute("aria-expanded")).toBe("true");
    await emit("navigate", "nowhere");
    expect(heading()).toBe("Prompts");
  });
});
