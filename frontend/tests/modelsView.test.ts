// The AI Models page's row rules and the download events of the shared store.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cloudInEffect, localInUse, rowAction, sizeText, speedHelp, type ModelEntry } from "../src/models/modelsView";
import { modelErrorOf } from "../src/models/modelEvents";
import { SharedStore } from "../src/state/sharedStore";

const entry = (over: Partial<ModelEntry>): ModelEntry => ({
  id: "whisper-base",
  kind: "speech",
  name: "Base",
  sizeMb: 148,
  blurb: "",
  canDo: "",
  cannotDo: "",
  installed: true,
  active: false,
  isDefault: false,
  fitsRam: true,
  cleanupCapable: false,
  ...over,
});

describe("a local row's action", () => {
  it.each([
    ["progress comes first", entry({}), true, 42, false, { kind: "progress", pct: 42 }],
    ["in use shows the check", entry({}), true, undefined, false, { kind: "inUse" }],
    ["armed asks to confirm", entry({}), false, undefined, true, { kind: "confirmDelete" }],
    ["installed speech can be used", entry({}), false, undefined, false, { kind: "installed", canUse: true }],
    [
      "the retired clean-up model only deletes",
      entry({ id: "qwen-1.5b", kind: "cleanup" }),
      false,
      undefined,
      false,
      { kind: "installed", canUse: false },
    ],
    [
      "an assistant model in use is never 'In use'",
      entry({ id: "qwen3.5-4b", kind: "assistant" }),
      true,
      undefined,
      false,
      { kind: "installed", canUse: false },
    ],
    ["not installed downloads", entry({ installed: false }), false, undefined, false, { kind: "download" }],
  ])("%s", (_, model, inUse, progress, armed, action) => {
    expect(rowAction(model, inUse, progress, armed)).toEqual(action);
  });

  // A chosen model that is not on disk once showed "In use" beside its Download button.
  it.each([
    ["chosen and on disk", entry({ active: true }), "whisper", "", true],
    ["chosen but not downloaded", entry({ active: true, installed: false }), "whisper", "", false],
    ["chosen while the cloud hears", entry({ active: true }), "groq", "", false],
    ["on disk but not chosen", entry({}), "whisper", "", false],
  ])("a local model %s is in use: %s", (_, model, engine, provider, inUse) => {
    expect(localInUse(model, engine, provider)).toBe(inUse);
  });

  it("knows when a cloud choice takes the card over", () => {
    expect(cloudInEffect("speech", "groq", "")).toBe(true);
    expect(cloudInEffect("speech", "whisper", "groq")).toBe(false);
    expect(cloudInEffect("cleanup", "whisper", "groq")).toBe(true);
    expect(cloudInEffect("assistant", "groq", "groq")).toBe(false);
  });

  it("writes sizes and the memory sentence", () => {
    expect(sizeText(2497)).toBe("2.5 GB");
    expect(sizeText(488)).toBe("488 MB");
    expect(speedHelp(0).endsWith("times it.")).toBe(true);
    expect(speedHelp(16).endsWith("times it. This PC has 16 GB of memory.")).toBe(true);
  });
});

describe("download events", () => {
  let listeners: Record<string, (e: { payload: unknown }) => void>;
  beforeEach(() => {
    listeners = {};
    window.__voxmereShell = {
      invoke: async (name) => {
        if (name === "download_ai_model") return null;
        throw `${name} is not available in this build yet.`;
      },
      listen: async (name, handler) => {
        listeners[name] = handler as (e: { payload: unknown }) => void;
        return () => {};
      },
    };
  });
  afterEach(() => {
    delete window.__voxmereShell;
  });

  it("a failed download clears only its own row's progress", async () => {
    const store = new SharedStore({ confirm: async () => true, toast: () => {} });
    const stop = store.listenAll();
    await new Promise((r) => setTimeout(r, 0));
    await store.downloadModel("whisper-small");
    await store.downloadModel("qwen3-4b");
    listeners["model-progress"]({ payload: { id: "qwen3-4b", pct: 40 } });
    listeners["model-error"]({ payload: { id: "whisper-small", message: "Download failed (404 Not Found)" } });
    expect(store.snapshot.modelProgress).toEqual({ "qwen3-4b": 40 });
    expect(store.snapshot.modelsMessage).toBe("Download failed (404 Not Found)");
    stop();
  });

  it("reads both payload forms", () => {
    expect(modelErrorOf({ id: "x", message: "m" })).toEqual({ id: "x", message: "m" });
    expect(modelErrorOf("plain")).toEqual({ id: null, message: "plain" });
  });
});
