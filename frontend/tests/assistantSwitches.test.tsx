// Settings › Assistant's sharing switches against a stand-in shell that stores each press it takes: flipped twice
// before either answer is back, some presses refused, the switch ends on what is stored.
import { act } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import type { PageContext } from "../src/frame/pageContext";
import { AssistantSection } from "../src/settings/AssistantSection";
import { cleanup, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;
const flush = () => act(async () => {});
const REFUSAL = "The disk is full, so nothing was saved.";

beforeEach(() => {
  shell = installStandInShell();
  shell.answers.assistant_status = () => ({
    enabled: true, engine: "cloud:anthropic", engineKind: "cloud", offlineLock: false, provider: "anthropic",
    ramGb: 16, minRamGb: 8, ramOk: true, modelPresent: true, engineLoaded: true, missing: [],
  });
  shell.answers.profile_get = () => ({});
  shell.answers.get_assistant_cloud_share_profile = () => false;
  shell.answers.get_assistant_read_history = () => false;
});
afterEach(() => {
  cleanup();
  delete window.__voxmereShell;
});

const SWITCHES = [
  ["Share About you with a cloud engine", "set_assistant_cloud_share_profile"],
  ["Let the Assistant read my recent dictations", "set_assistant_read_history"],
] as const;
const OUTCOMES = [[true, false], [false, true], [false, false]] as const;

it.each(SWITCHES.flatMap(([label, command]) => OUTCOMES.flatMap(([first, second]) => [true, false].map((firstAnsweredFirst) => ({ label, command, first, second, firstAnsweredFirst })))))(
  '"$label" flipped twice (taken: $first, $second; first answered first: $firstAnsweredFirst) ends on the stored value',
  async ({ label, command, first, second, firstAnsweredFirst }) => {
    let stored = false;
    const answers: (() => void)[] = [];
    shell.answers[command] = (args) => {
      const taken = answers.length === 0 ? first : second;
      if (taken) stored = args.enabled as boolean;
      return new Promise((resolve, reject) => answers.push(() => (taken ? resolve(null) : reject(REFUSAL))));
    };
    const context = { store: { loadPolish: async () => {} }, shared: { modelProgress: {}, polish: { keys: {} } }, onOpenPage: () => {} } as unknown as PageContext;
    const view = render(<AssistantSection {...context} />);
    await flush();
    const toggle = () => view.host.querySelector<HTMLElement>(`[role="switch"][aria-label="${label}"]`)!;
    act(() => toggle().click());
    act(() => toggle().click());
    await flush();
    for (const index of firstAnsweredFirst ? [0, 1] : [1, 0]) {
      answers[index]();
      await flush();
    }
    expect(toggle().getAttribute("aria-checked")).toBe(String(stored));
  },
);
