// The Prompts page's rules: one request per burst of typing, only the latest answer shown, and the editor's tag,
// placeholder and picture rules.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PageContext } from "../src/frame/pageContext";
import { PromptsPage } from "../src/prompts/PromptsPage";
import {
  placeholderChips,
  saveInput,
  formOf,
  shrinkFormat,
  shrinkSize,
  splitList,
  type Prompt,
  type PromptPage,
} from "../src/prompts/promptsModel";
import { cleanup, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

function prompt(id: number, title: string): Prompt {
  return {
    id, origin: "user", title, summary: "", body: "Body", variables: [], overview: "", media_type: "Text",
    category: "", workflow_stage: "", industry: "", techniques: [], works_with: [], tags: [], skill_level: "",
    estimated_time: "", access_level: "", sort: 0, source: "", source_id: null, slug: "", source_url: "",
    source_modified_at: "", favourite: false, use_count: 0, last_used_at: null, created_at: "", updated_at: "",
    image: "", audience: "", examples: [], locked: false,
  };
}

const context = {
  dictate: { offlineLock: false },
  promptsSearch: { text: "", n: 0 },
} as unknown as PageContext;

let shell: StandInShell;

beforeEach(() => {
  vi.useFakeTimers();
  shell = installStandInShell();
  shell.answers.prompt_library_status = () => ({ count: 0, imported_at: "", personal_count: 1, refresh_due: false });
  shell.answers.prompt_image_dir = () => "/data/prompt-images";
  shell.answers.prune_prompt_images = () => 0;
  shell.answers.saved_copy_of_prompt = () => null;
  shell.answers.prompt_facet_values = () => [];
});

afterEach(() => {
  cleanup();
  delete window.__voxmereShell;
  vi.useRealTimers();
});

const pageCalls = () => shell.calls.filter((c) => c.name === "page_prompts").map((c) => (c.args as { query: { text: string } }).query);

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function type(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the Prompts page", () => {
  it("sends one search per burst of typing, after the text has rested", async () => {
    shell.answers.page_prompts = () => ({ rows: [prompt(1, "One")], total: 1 });
    const { host } = render(<PromptsPage {...context} />);
    await settle();
    const before = pageCalls().length;
    const search = host.querySelector<HTMLInputElement>('input[type="search"]')!;
    for (const text of ["r", "re", "rep"]) {
      await type(search, text);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(150);
      });
    }
    expect(pageCalls().length).toBe(before);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60);
    });
    expect(pageCalls().slice(before).map((q) => q.text)).toEqual(["rep"]);
  });

  it("shows only the answer to the latest request, whatever order answers come in", async () => {
    const pending: { text: string; resolve: (page: PromptPage) => void }[] = [];
    shell.answers.page_prompts = (args) =>
      new Promise<PromptPage>((resolve) => pending.push({ text: (args as { query: { text: string } }).query.text, resolve }));
    const { host } = render(<PromptsPage {...context} />);
    await settle();
    const search = host.querySelector<HTMLInputElement>('input[type="search"]')!;
    await type(search, "slow");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(250);
    });
    const older = pending.find((p) => p.text === "slow")!;
    await type(search, "fast");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(250);
    });
    const newer = pending.find((p) => p.text === "fast")!;
    await act(async () => newer.resolve({ rows: [prompt(2, "Fast answer")], total: 1 }));
    await act(async () => older.resolve({ rows: [prompt(3, "Slow answer")], total: 1 }));
    await settle();
    expect(host.textContent).toContain("Fast answer");
    expect(host.textContent).not.toContain("Slow answer");
  });
});

describe("the editor's rules", () => {
  it("splits tags at commas, trims them and drops empty pieces", () => {
    expect(splitList(" a , ,b,  c ")).toEqual(["a", "b", "c"]);
    expect(splitList("")).toEqual([]);
    const input = saveInput({ ...formOf(null), title: "T", body: "B", tags: "x,, y", works_with: " chat ," });
    expect(input.tags).toEqual(["x", "y"]);
    expect(input.works_with).toEqual(["chat"]);
    expect(input.id).toBeNull();
  });

  it("keeps what the form does not show when a prompt is edited", () => {
    const saved = { ...prompt(7, "Saved copy"), origin: "saved", audience: "Developers", works_with: ["chat"],
      examples: [{ image: "p-0123456789abcdef.png", caption: "c", kind: "output" }] };
    const input = saveInput(formOf(saved));
    expect(input).toMatchObject({ id: 7, audience: "Developers", works_with: ["chat"], examples: saved.examples });
  });

  it("finds the placeholder chips the backend finds", () => {
    expect(placeholderChips("Dear [client name], then [ client name ] and [123].")).toEqual(["[client name]"]);
    expect(placeholderChips("[Topic] [topic] [a.b] [] [x_y-z 2]")).toEqual(["[Topic]", "[topic]", "[x_y-z 2]"]);
  });

  it("shrinks a picture's longest side to 512 and keeps see-through pictures as PNG", () => {
    const cases: [number, number, number, number][] = [
      [2000, 1000, 512, 256],
      [300, 200, 300, 200],
      [1000, 3000, 171, 512],
      [0, 0, 1, 1],
      [5000, 1, 512, 1],
    ];
    for (const [w, h, ew, eh] of cases) expect(shrinkSize(w, h)).toEqual({ width: ew, height: eh });
    expect(shrinkFormat([1, 2, 3, 255, 4, 5, 6, 254])).toEqual({ type: "image/png" });
    expect(shrinkFormat([1, 2, 3, 255, 4, 5, 6, 255])).toEqual({ type: "image/jpeg", quality: 0.86 });
  });
});
