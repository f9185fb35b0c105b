// The shared state against a stand-in desktop shell: the real transport routes every command to it, so these
// tests see exactly which commands the store sends and how it treats answers and refusals.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { microphoneRow, SharedStore, type ConfirmRequest, type SharedValues } from "../src/state/sharedStore";

type Handler = (args: Record<string, unknown>) => unknown;

let handlers: Record<string, Handler>;
let calls: [string, unknown][];

function answer(name: string, handler: Handler | unknown) {
  handlers[name] = typeof handler === "function" ? (handler as Handler) : () => handler;
}

beforeEach(() => {
  handlers = {};
  calls = [];
  window.__voxmereShell = {
    invoke: async (name, args) => {
      calls.push([name, args]);
      const handler = handlers[name];
      if (!handler) throw `${name} is not available in this build yet.`;
      return handler(args as Record<string, unknown>);
    },
    listen: async () => () => {},
  };
});

afterEach(() => {
  delete window.__voxmereShell;
});

const settle = () => new Promise((r) => setTimeout(r, 0));

function makeStore(confirmAnswer = true) {
  const asked: ConfirmRequest[] = [];
  const toasts: string[] = [];
  const store = new SharedStore({
    confirm: async (request) => {
      asked.push(request);
      return confirmAnswer;
    },
    toast: (text) => toasts.push(text),
  });
  return { store, asked, toasts };
}

const sent = (name: string) => calls.filter(([n]) => n === name).map(([, args]) => args);

describe("getters", () => {
  it("keep their start values when every command is unavailable", async () => {
    const { store } = makeStore();
    const before = store.snapshot;
    store.loadAll();
    await settle();
    await settle();
    const after = store.snapshot;
    expect({ ...after, updateStatus: null, loginSupported: null, vocabularyLoaded: false }).toEqual(before);
    expect(after.updateStatus).toEqual({
      checked: false,
      available: false,
      current: "",
      reason: "check_for_update is not available in this build yet.",
    });
    expect(after.loginSupported).toBe(false);
    expect(after.vocabularyLoaded).toBe(true);
  });

  it("ignore answers of the wrong kind instead of breaking the screens that read them", async () => {
    const { store } = makeStore();
    const before = store.snapshot;
    for (const name of ["get_speech_engine", "get_polish_settings", "get_tasks_enabled", "list_input_devices", "get_hotkey"]) {
      answer(name, null);
    }
    answer("get_assistant_engine", 7);
    answer("get_code_mode", "yes");
    store.loadAll();
    await settle();
    await settle();
    for (const key of ["speech", "polish", "tasksOn", "inputDevices", "hotkey", "assistantEngine", "codeMode"] as const) {
      expect(store.snapshot[key]).toEqual(before[key]);
    }
  });

  it("keeps the held permissions object when the answer has not changed", async () => {
    const { store } = makeStore();
    answer("get_permissions", () => ({ microphone: "authorized", accessibility: true }));
    await store.loadPermissions();
    const held = store.snapshot.permissions;
    await store.loadPermissions();
    expect(store.snapshot.permissions).toBe(held);
  });
});

describe("answers that arrive late", () => {
  /** Holds every call of `name` until `release(answers…)` answers them, in the order given by `order`. */
  function hold(name: string) {
    const waiting: ((value: unknown) => void)[] = [];
    answer(name, () => new Promise((resolve) => waiting.push(resolve)));
    return {
      count: () => waiting.length,
      release: async (order: number[], values: unknown[]) => {
        for (const [n, at] of order.entries()) {
          waiting[at](values[n]);
          await settle();
        }
      },
    };
  }

  it("a read still out when the person flips a switch does not undo the flip", async () => {
    const { store } = makeStore();
    const read = hold("get_live_typing_enabled");
    answer("set_live_typing_enabled", null);
    store.loadTypingSettings();
    await store.setFlag("liveTyping", true);
    await read.release([0], [false]);
    expect(store.snapshot.liveTyping).toBe(true);
  });

  it("of two reads answered out of order, the later-asked one's answer stands", async () => {
    const { store } = makeStore();
    const read = hold("get_max_dictation_secs");
    store.loadTypingSettings();
    store.loadTypingSettings();
    expect(read.count()).toBe(2);
    await read.release([1, 0], [300, 60]);
    expect(store.snapshot.maxDictationSecs).toBe(300);
  });

  it("an event that arrives while a read is out is newer than the read's answer", async () => {
    const handlers: Record<string, (e: { event: string; payload: unknown }) => void> = {};
    window.__voxmereShell!.listen = async (event, handler) => {
      handlers[event] = handler;
      return () => {};
    };
    const { store } = makeStore();
    const read = hold("get_offline_lock");
    store.listenAll();
    void store.loadOfflineLock();
    await settle();
    handlers["offline-lock"]({ event: "offline-lock", payload: true });
    await read.release([0], [{ on: false, staleDays: 30 }]);
    expect(store.snapshot.offlineLock).toBe(true);
    expect(store.snapshot.lockStaleDays).toBe(30);
  });
});

describe("optimistic setters", () => {
  it("a refused switch shows the new value at once and then puts the old one back", async () => {
    const { store } = makeStore();
    const pending = store.setFlag("liveTyping", true);
    expect(store.snapshot.liveTyping).toBe(true);
    await pending;
    expect(store.snapshot.liveTyping).toBe(false);
    expect(sent("set_live_typing_enabled")).toEqual([{ enabled: true }]);
  });

  // A switch flipped twice before either answer came back, each press taken or refused by a backend that stores
  // them in the order sent, the answers arriving in either order: the switch ends on what is stored.
  const OUTCOMES = [
    [true, true],
    [true, false],
    [false, true],
    [false, false],
  ] as const;
  it.each(OUTCOMES.flatMap(([first, second]) => [
    { first, second, firstAnsweredFirst: true },
    { first, second, firstAnsweredFirst: false },
  ]))("two quick flips (taken: $first, $second; first answered first: $firstAnsweredFirst) end on the stored value", async ({ first, second, firstAnsweredFirst }) => {
    const { store } = makeStore();
    let stored = false;
    const answers: (() => void)[] = [];
    answer("set_live_typing_enabled", (args: Record<string, unknown>) => {
      const enabled = args.enabled as boolean;
      const taken = answers.length === 0 ? first : second;
      if (taken) stored = enabled;
      return new Promise<null>((resolve, reject) => answers.push(() => (taken ? resolve(null) : reject("The disk is full, so nothing was saved."))));
    });
    const presses = [store.setFlag("liveTyping", true), store.setFlag("liveTyping", false)];
    await settle();
    const order = firstAnsweredFirst ? [0, 1] : [1, 0];
    for (const index of order) {
      answers[index]();
      await settle();
    }
    await Promise.all(presses);
    expect(store.snapshot.liveTyping).toBe(stored);
  });

  it.each([
    ["Unknown hotkey 'f13'.", "right_option"],
    ["The disk is full, so nothing was saved.", "right_option"],
  ])("a set_hotkey failure %j puts the choice back to %s with the error shown", async (error, shown) => {
    const { store } = makeStore();
    answer("set_hotkey", () => {
      throw error;
    });
    await store.chooseHotkey("right_cmd");
    expect(store.snapshot.hotkey).toBe(shown);
    expect(store.snapshot.hotkeyError).toBe(error);
    await settle();
    expect(sent("get_active_shortcut")).toHaveLength(1);
  });

  it("choosing the current shortcut sends nothing", async () => {
    const { store } = makeStore();
    await store.chooseHotkey("right_option");
    expect(sent("set_hotkey")).toEqual([]);
  });

  it("a refused tasks switch reverts with the refusal's sentence", async () => {
    const { store } = makeStore();
    await store.setTasksEnabled(false);
    expect(store.snapshot.tasksOn).toBe(true);
    expect(store.snapshot.tasksError).toBe("set_tasks_enabled is not available in this build yet.");
  });

  // Every setter the pages press: a refusal puts the value back and tells the backend's own sentence.
  const READ_ONLY = "Voxmere's data can only be read right now, so nothing was saved.";
  it.each([
    ["set_live_typing_enabled", (s: SharedStore) => s.setFlag("liveTyping", true), (v: SharedValues) => v.liveTyping],
    ["set_code_mode", (s: SharedStore) => s.setFlag("codeMode", true), (v: SharedValues) => v.codeMode],
    ["set_auto_update_check", (s: SharedStore) => s.setFlag("autoUpdateCheck", false), (v: SharedValues) => v.autoUpdateCheck],
    ["set_offline_lock", (s: SharedStore) => s.toggleOfflineLock(), (v: SharedValues) => v.offlineLock],
    ["set_max_dictation_secs", (s: SharedStore) => s.setMaxDictationSecs(60), (v: SharedValues) => v.maxDictationSecs],
    ["set_keep_awake_display_on", (s: SharedStore) => s.setKeepAwakeDisplayOn(true), (v: SharedValues) => v.keepAwakeSettings],
  ] as const)("a refused %s puts the value back and tells its sentence", async (command, run, shown) => {
    const refused: string[] = [];
    const store = new SharedStore({ confirm: async () => true, toast: () => {}, refuse: (text) => refused.push(text) });
    const before = shown(store.snapshot);
    answer(command, () => Promise.reject(READ_ONLY));
    await run(store);
    await settle();
    expect(shown(store.snapshot)).toEqual(before);
    expect(refused).toEqual([READ_ONLY]);
  });

  it.each([
    ["the system default", "", true],
    ["a listed microphone", "Desk mic", true],
    ["another unplugged one", "Studio mic", false],
  ])("away from an unplugged microphone, %s shows as connected only when it is", async (_, name, connected) => {
    const { store } = makeStore();
    answer("list_input_devices", [{ name: "Desk mic", isDefault: true }]);
    answer("get_input_device", { chosen: "Headset", active: "Desk mic", connected: false });
    await store.loadDevices();
    void store.chooseMicrophone(name);
    expect(store.snapshot.inputDevice).toEqual({ chosen: name, active: "Desk mic", connected });
  });

  it("a refused microphone choice puts the previous choice back", async () => {
    const { store } = makeStore();
    answer("get_input_device", { chosen: "Headset", active: "Headset", connected: true });
    await store.loadDevices();
    const pending = store.chooseMicrophone("Desk mic");
    expect(store.snapshot.inputDevice?.chosen).toBe("Desk mic");
    await pending;
    expect(store.snapshot.inputDevice).toEqual({ chosen: "Headset", active: "Headset", connected: true });
  });
});

describe("Offline Lock", () => {
  it("asks before turning on while a cloud service is chosen; Cancel changes nothing", async () => {
    const { store, asked } = makeStore(false);
    answer("get_offline_lock", { on: false, cloudInUse: "cloud speech and cloud cleanup", staleDays: null });
    await store.toggleOfflineLock();
    expect(asked.map((a) => [a.title, a.confirmLabel])).toEqual([["Turn on Offline Lock?", "Turn it on"]]);
    expect(asked[0].text).toContain("moves dictation and cleanup to the model on this PC");
    expect(sent("set_offline_lock")).toEqual([]);
    expect(store.snapshot.offlineLock).toBe(false);
  });

  it("turns on without asking when nothing is in the cloud, and reloads both engines", async () => {
    const { store, asked } = makeStore();
    answer("get_offline_lock", { on: false, cloudInUse: null, staleDays: null });
    answer("set_offline_lock", null);
    await store.toggleOfflineLock();
    await settle();
    expect(asked).toEqual([]);
    expect(store.snapshot.offlineLock).toBe(true);
    expect(sent("get_speech_engine")).toHaveLength(1);
    expect(sent("get_polish_settings")).toHaveLength(1);
  });

  it("a refused switch puts the lock and its stale-update note back", async () => {
    const { store } = makeStore();
    answer("get_offline_lock", { on: false, cloudInUse: null, staleDays: 40 });
    await store.loadOfflineLock();
    await store.toggleOfflineLock();
    expect(store.snapshot.offlineLock).toBe(false);
    expect(store.snapshot.lockStaleDays).toBe(40);
  });

  it("choosing a cloud engine under the lock asks first; Cancel leaves engine and lock alone", async () => {
    const { store, asked } = makeStore(false);
    answer("get_offline_lock", { on: true, cloudInUse: null });
    await store.setSpeechEngine("groq");
    expect(asked[0]).toMatchObject({
      title: "Turn Offline Lock off?",
      text: "Groq is a cloud service, and Offline Lock stops this app connecting to anything. Switching to it turns Offline Lock off.",
      confirmLabel: "Turn it off and switch",
    });
    expect(sent("set_offline_lock")).toEqual([]);
    expect(sent("set_speech_engine")).toEqual([]);
    expect(store.snapshot.speech.engine).toBe("auto");
  });

  it("confirming turns the lock off and then switches; a refusal of the switch shows under the control", async () => {
    const { store } = makeStore(true);
    answer("get_offline_lock", { on: true, cloudInUse: null });
    answer("set_offline_lock", null);
    answer("set_speech_engine", () => {
      throw "Add a Groq API key on the Cloud page before switching to it.";
    });
    await store.setSpeechEngine("groq");
    expect(sent("set_offline_lock")).toEqual([{ on: false }]);
    expect(sent("set_speech_engine")).toEqual([{ engine: "groq" }]);
    expect(store.snapshot.offlineLock).toBe(false);
    expect(store.snapshot.speech.engine).toBe("auto");
    expect(store.snapshot.engineError).toBe("Add a Groq API key on the Cloud page before switching to it.");
  });

  it("a built-in engine is chosen without asking about the lock", async () => {
    const { store, asked } = makeStore();
    answer("set_speech_engine", null);
    await store.setSpeechEngine("whisper");
    expect(asked).toEqual([]);
    expect(sent("get_offline_lock")).toEqual([]);
    expect(store.snapshot.speech.engine).toBe("whisper");
  });
});

describe("vocabulary", () => {
  it("ignores a term already listed up to case and blanks, and sends nothing", async () => {
    const { store } = makeStore();
    answer("get_vocabulary", ["Kubernetes"]);
    answer("vocabulary_usage", {});
    await store.loadVocabulary();
    calls = [];
    store.addTerm("  kubernetes ");
    store.addTerm("   ");
    await settle();
    expect(calls).toEqual([]);
  });

  it("tells a refused save's sentence and lists what is stored again", async () => {
    const { store, toasts } = makeStore();
    store.addTerm(" Voxmere ");
    expect(store.snapshot.vocabulary).toEqual(["Voxmere"]); // shown at once
    await settle();
    expect(store.snapshot.vocabulary).toEqual([]);
    expect(toasts).toEqual(["save_vocabulary is not available in this build yet."]);
  });
});

describe("updates", () => {
  it("offers an update only once its later-until time has passed", async () => {
    const { updateReady } = await import("../src/state/sharedStore");
    const status = { checked: true, available: true, current: "1.0.4", version: "1.1.0" };
    const now = 1_800_000_000_000;
    expect(updateReady({ ...status }, now)).not.toBeNull();
    expect(updateReady({ ...status, laterUntil: now / 1000 + 60 }, now)).toBeNull();
    expect(updateReady({ ...status, laterUntil: now / 1000 }, now)).not.toBeNull();
    expect(updateReady({ ...status, available: false }, now)).toBeNull();
  });
});


describe("models", () => {
  it("a download that cannot start shows its sentence and no progress, and leaves other downloads alone", async () => {
    const { store } = makeStore();
    answer("download_ai_model", (args: Record<string, unknown>) => {
      if (args.id === "small") throw "The download could not start. Try again.";
      return null;
    });
    await store.downloadModel("base");
    await store.downloadModel("small");
    expect(store.snapshot.modelProgress).toEqual({ base: 0 });
    expect(store.snapshot.modelsMessage).toBe("The download could not start. Try again.");
    expect(store.snapshot.lastModelAsked).toBe("small");
  });
});

describe("the microphone row", () => {
  const mic = { name: "USB microphone", isDefault: true };
  it.each([
    // An empty device list wins over a granted permission: there is nothing to allow.
    { granted: true, devices: [], row: "missing" },
    { granted: false, devices: [], row: "missing" },
    { granted: true, devices: [mic], row: "granted" },
    { granted: false, devices: [mic], row: "ask" },
    // While the list is not read yet, the permission decides alone.
    { granted: true, devices: null, row: "granted" },
    { granted: false, devices: null, row: "ask" },
  ])("granted $granted with devices $devices offers $row", ({ granted, devices, row }) => {
    expect(microphoneRow(granted, devices)).toBe(row);
  });
});
