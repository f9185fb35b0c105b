// The palette's page as the shortcut opens it: the backend shows the window and sends "palette-shown", which may
// reach the page after the person has already typed. What was typed after the show is the query Enter acts on.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { PalettePage } from "../src/palette/PalettePage";
import type { Prompt } from "../src/prompts/promptsModel";
import { cleanup, press, render, typeInto } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

const prompt = (id: number, title: string) =>
  ({ id, title, body: title, summary: "", media_type: "text", favourite: false, tags: [] }) as never as Prompt;
const PROMPTS = [prompt(1, "Apple note"), prompt(2, "Zebra greeting")];

const settle = () => act(async () => new Promise((done) => setTimeout(done, 30)));

function field(host: HTMLElement): HTMLInputElement {
  return host.querySelector("input.palette-input")!;
}

describe("the palette opened and typed into at once", () => {
  let shell: StandInShell;
  beforeEach(() => {
    shell = installStandInShell();
    shell.answers.prompt_image_dir = () => "";
    shell.answers.get_offline_lock = () => false;
    shell.answers.prompt_facet_values = () => [];
    shell.answers.page_prompts = () => ({ items: [], total: 0 });
    shell.answers.set_palette_height = () => null;
    shell.answers.hide_prompt_palette = () => null;
    shell.answers.use_prompt = () => "inserted";
    shell.answers.search_prompts = (args) => {
      const text = String((args.query as { text: string }).text).toLowerCase();
      return PROMPTS.filter((p) => p.title.toLowerCase().includes(text));
    };
  });
  afterEach(() => {
    cleanup();
    delete window.__voxmereShell;
  });

  const used = () => shell.calls.filter((c) => c.name === "use_prompt").map((c) => (c.args as { id: number }).id);

  // Each row: how the person left the palette the time before, and when "palette-shown" reaches the page.
  it.each([
    ["first show, the event after the typing", null, "late"],
    ["first show, the event before the typing", null, "early"],
    ["after Escape with a query left, the event after the typing", "Escape", "late"],
    ["after Escape with a query left, the event before the typing", "Escape", "early"],
    ["after a prompt was pasted, the event after the typing", "Enter", "late"],
    ["after the window lost the keyboard, the event after the typing", "blur", "late"],
    ["the shortcut again while the palette shows a query, the event before the typing", "shortcut", "early"],
  ])("%s: Enter pastes the prompt the typed query names", async (_what, before, event) => {
    const { host } = render(<PalettePage />);
    await settle();
    if (before) {
      shell.send("palette-shown");
      typeInto(field(host), "apple");
      await settle();
      if (before === "blur") act(() => void window.dispatchEvent(new Event("blur")));
      else if (before !== "shortcut") press(field(host), before);
      await settle();
    }
    const earlier = used().length;
    if (event === "early") act(() => shell.send("palette-shown"));
    expect(field(host).value, "the field is empty when the palette shows").toBe("");
    typeInto(field(host), "zebra");
    if (event === "late") act(() => shell.send("palette-shown"));
    await settle();
    expect(field(host).value).toBe("zebra");
    press(field(host), "Enter");
    await settle();
    expect(used().slice(earlier)).toEqual([2]);
  });
});
