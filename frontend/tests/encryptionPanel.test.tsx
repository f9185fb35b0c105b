// The Encryption panel and the locked screen in jsdom over a stand-in shell: what the run record makes of the
// backend's events, the panel's states, and the commands each control sends.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Toaster } from "../src/kit";
import { EncryptionPanel } from "../src/privacy/EncryptionPanel";
import {
  IDLE_RUN,
  outcomeText,
  panelView,
  progressFraction,
  progressLine,
  readStatus,
  runReducer,
} from "../src/privacy/encryptionRun";
import { LockedScreen } from "../src/privacy/LockedScreen";
import { installStandInShell, type StandInShell } from "./standInShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let shell: StandInShell;
let answers: StandInShell["answers"];
let calls: StandInShell["calls"];
let root: Root | null;
let host: HTMLElement;

beforeEach(() => {
  shell = installStandInShell();
  ({ answers, calls } = shell);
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
async function mount(node: React.ReactNode) {
  root = createRoot(host);
  await act(async () => root!.render(node));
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
async function type(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function pressEnter(input: HTMLInputElement) {
  await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
  await settle();
}
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text);
const text = () => host.textContent ?? "";
const count = (name: string) => calls.filter((c) => c.name === name).length;

const plainStatus = {
  phase: "plain",
  encrypted: 0,
  plain: 5,
  hasSpare: false,
  converting: false,
  needs: null,
  lastBackupUnix: 1_700_000_000,
};

describe("the run record", () => {
  it("follows steps, the end and failures", () => {
    let run = runReducer(IDLE_RUN, { kind: "start", on: true });
    expect(progressLine(run)).toBe("Getting ready.");
    run = runReducer(run, { kind: "step", payload: { index: 2, total: 4, step: "checking", on: true } });
    expect(progressLine(run)).toBe("File 2 of 4: checking the copy against the original.");
    expect(progressFraction(run)).toBe(0.25);
    expect(panelView(readStatus(plainStatus), run)).toBe("running");
    const finished = runReducer(run, { kind: "finished", payload: { on: true } });
    expect(outcomeText(finished)).toBe(
      "Your history is encrypted. Every file was checked before it replaced the original.",
    );
    const off = runReducer(runReducer(IDLE_RUN, { kind: "start", on: false }), {
      kind: "finished",
      payload: { on: false, keyRemoved: false },
    });
    expect(outcomeText(off)).toContain("would not let the old key be removed");
    const stopped = runReducer(run, { kind: "failed", payload: { message: "stopped", cancelled: true } });
    expect(outcomeText(stopped)).toBe(
      "You stopped it. Files already converted stay converted and checked; the rest are as they were.",
    );
    const failed = runReducer(run, { kind: "failed", payload: { message: "A database is encrypted with a different key." } });
    expect(outcomeText(failed)).toBe(
      "A database is encrypted with a different key. Nothing that was not finished was changed.",
    );
  });

  it("gives the panel its state", () => {
    const status = (over: object) => readStatus({ ...plainStatus, ...over });
    expect(panelView(status({ phase: "ready", encrypted: 5, plain: 0 }), IDLE_RUN)).toBe("encrypted");
    expect(panelView(status({ phase: "ready", encrypted: 2, plain: 3 }), IDLE_RUN)).toBe("partial");
    expect(panelView(status({ phase: "loading" }), IDLE_RUN)).toBe("locked");
    expect(panelView(status({ converting: true }), IDLE_RUN)).toBe("running");
    expect(panelView(status({}), IDLE_RUN)).toBe("off");
  });
});

describe("EncryptionPanel", () => {
  it("turns encryption on with the passphrase and follows the run to its end", async () => {
    let status: Record<string, unknown> = plainStatus;
    answers.encryption_status = () => status;
    answers.encryption_turn_on = () => null;
    await mount(<EncryptionPanel onOpenBackup={() => {}} />);
    await click(button("Turn on"));
    const field = host.querySelector<HTMLInputElement>('input[type="password"]')!;
    await type(field, "Tango-Velvet-42-Orbit");
    await click(button("Show"));
    expect(host.querySelector('input[type="text"]')).toBeTruthy();
    await pressEnter(host.querySelector<HTMLInputElement>('input[type="text"]')!);
    expect(calls.find((c) => c.name === "encryption_turn_on")?.args).toEqual({ passphrase: "Tango-Velvet-42-Orbit" });
    expect(text()).toContain("Encrypting your history");
    expect(text()).toContain("Getting ready.");

    await emit("encryption-step", { index: 3, total: 5, step: "switching", on: true });
    expect(text()).toContain("File 3 of 5: putting the checked copy in place.");
    expect(host.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow")).toBe("40");
    answers.backup_cancel = () => null;
    await click(button("Stop"));
    expect(count("backup_cancel")).toBe(1);

    status = { ...plainStatus, phase: "ready", encrypted: 5, plain: 0, hasSpare: true };
    const before = count("encryption_status");
    await emit("encryption-finished", { on: true });
    expect(count("encryption_status")).toBe(before + 1);
    expect(text()).toContain("Your history is encrypted on this PC");
    expect(text()).toContain("Every file was checked before it replaced the original.");
  });

  it("keeps the run's end when its events arrive before the command's answer", async () => {
    let status: Record<string, unknown> = plainStatus;
    answers.encryption_status = () => status;
    answers.encryption_turn_on = () => {
      // A small history converts before the answer is back: the run's events come first.
      status = { ...plainStatus, phase: "ready", encrypted: 5, plain: 0, hasSpare: true };
      shell.send("encryption-finished", { on: true });
      return null;
    };
    await mount(<EncryptionPanel onOpenBackup={() => {}} />);
    await click(button("Turn on"));
    await type(host.querySelector<HTMLInputElement>("input")!, "Tango-Velvet-42-Orbit");
    await click(button("Encrypt my history"));
    expect(text()).not.toContain("Getting ready.");
    expect(text()).toContain("Your history is encrypted on this PC");
    expect(text()).toContain("Every file was checked before it replaced the original.");
  });

  it("shows a refusal under the passphrase field", async () => {
    answers.encryption_status = () => plainStatus;
    answers.encryption_turn_on = () => {
      throw "That is not the passphrase of your last backup. It is the one your backups are locked with.";
    };
    await mount(<EncryptionPanel onOpenBackup={() => {}} />);
    await click(button("Turn on"));
    await type(host.querySelector<HTMLInputElement>("input")!, "wrong");
    await click(button("Encrypt my history"));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(
      "That is not the passphrase of your last backup. It is the one your backups are locked with.",
    );
    expect(text()).not.toContain("Getting ready.");
  });

  it("sends the person to backups first when one is needed", async () => {
    answers.encryption_status = () => ({ ...plainStatus, needs: "fresh-backup", lastBackupUnix: Date.now() / 1000 - 5 * 86_400 });
    let opened = 0;
    await mount(<EncryptionPanel onOpenBackup={() => opened++} />);
    expect(text()).toContain("was made 5 days ago");
    await click(button("Back up first"));
    expect(opened).toBe(1);
    expect(button("Turn on")).toBeUndefined();
  });

  it("asks before turning off, and reads the status again when the key state changes", async () => {
    answers.encryption_status = () => ({ ...plainStatus, phase: "ready", encrypted: 5, plain: 0 });
    answers.encryption_turn_off = () => null;
    await mount(<EncryptionPanel onOpenBackup={() => {}} />);
    await click(button("Turn off"));
    expect(count("encryption_turn_off")).toBe(0);
    await click(button("Turn it off"));
    expect(count("encryption_turn_off")).toBe(1);
    expect(text()).toContain("Turning encryption off");
    const before = count("encryption_status");
    await emit("history-key-state", "ready");
    expect(count("encryption_status")).toBe(before + 1);
  });
});

describe("LockedScreen", () => {
  it("tells refused from absent and unlocks with the passphrase", async () => {
    answers.encryption_unlock = (args) => {
      if (args.passphrase !== "right one") throw "That is not the passphrase. It is the one your backups are locked with.";
      return { phase: "ready", note: "Your history is open, but the key could not be saved back." };
    };
    await mount(
      <>
        <LockedScreen phase="refused" onDone={() => {}} />
        <Toaster />
      </>,
    );
    expect(text()).toContain("If no keyring is running, install or start one (such as GNOME Keyring)");
    const field = host.querySelector<HTMLInputElement>("input")!;
    await type(field, "wrong");
    await click(button("Unlock"));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(
      "That is not the passphrase. It is the one your backups are locked with.",
    );
    await type(field, "right one");
    await pressEnter(field);
    expect(document.body.textContent).toContain("Your history is open, but the key could not be saved back.");
  });

  it("goes on without the history, or sets it aside", async () => {
    answers.encryption_set_aside = () => "/home/me/.local/share/com.tollanvik.voxmere/locked-history-2026-12-21 11-00-00";
    let done = 0;
    await mount(
      <>
        <LockedScreen phase="absent" onDone={() => done++} />
        <Toaster />
      </>,
    );
    expect(text()).toContain("no longer has the key");
    await click(button("Continue without my history"));
    expect(done).toBe(1);
    expect(button("Set it aside and start empty")).toBeUndefined();
    await click(button("I cannot unlock it: set the locked history aside"));
    await click(button("Set it aside and start empty"));
    expect(count("encryption_set_aside")).toBe(1);
    expect(document.body.textContent).toContain(
      "Your locked history is kept, untouched, in locked-history-2026-12-21 11-00-00 in Voxmere's folder.",
    );
  });
});
