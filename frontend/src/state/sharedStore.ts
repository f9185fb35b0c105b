// The values that several pages and settings sections of the main window share, kept for the life of the frame.
// One store holds them all: getters fill it at start (a failing getter leaves the start value), backend events
// keep it current, and every operation changes it optimistically and puts the previous value back when the
// command fails. A getter's answer is only as new as the moment it was asked: it never replaces what a change or
// an event put in the value after that moment, nor a newer getter's answer (on a busy machine the answers to the
// start's reads can arrive after the person has already flipped a switch). Screens read it through `useShared`
// (a snapshot that changes identity on every change) and call its operations; a confirmation dialog and the
// toast are handed in by the frame, so the store itself draws nothing.
import { invoke, listen, type InvokeCall, type Unlisten } from "../transport";
import { cloudGuardText, isCloudPolishProvider, isCloudSpeechEngine, providerName, turnOnLockText } from "./cloudChoices";
import { machineWord } from "../platform";
import { modelErrorOf, type ModelError } from "../models/modelEvents";
import { usageMap, withTerm } from "../teach/teachLists";
import { pressBursts } from "./pressBursts";

export interface Permissions {
  microphone: string;
  accessibility?: boolean;
}

export interface SpeechEngine {
  engine: string;
  appleAvailable: boolean;
  appleAuthorized?: boolean;
  autoResolvesTo: string;
  [key: string]: unknown;
}

export interface PolishSettings {
  provider: string;
  keys: Record<string, boolean>;
}

export interface ActiveShortcut {
  label: string;
  registered: boolean;
}

export interface PaletteShortcut {
  id: string;
  label: string;
  registered: boolean;
  choices: { id: string; label: string }[];
}

export interface InputDevice {
  name: string;
  isDefault: boolean;
}

export interface DeviceChoice {
  chosen: string;
  active: string;
  connected: boolean;
}

export interface UpdateStatus {
  checked: boolean;
  available: boolean;
  current: string;
  version?: string;
  reason?: string;
  laterUntil?: number;
  [key: string]: unknown;
}

export interface KeepAwakeSettings {
  default_minutes?: number;
  choices?: unknown[];
  display_on?: boolean;
  battery_floor?: number;
  [key: string]: unknown;
}

export interface SharedValues {
  permissions: Permissions | null;
  speech: SpeechEngine;
  engineError: string;
  polish: PolishSettings;
  platform: string;
  hotkey: string;
  hotkeyError: string;
  activeShortcut: ActiveShortcut | null;
  palette: PaletteShortcut | null;
  paletteError: string;
  useWhisperFinal: boolean;
  cleanupReadiness: Record<string, unknown> | null;
  aiPolish: boolean;
  liveTyping: boolean;
  patchInPlace: boolean;
  maxDictationSecs: number;
  electronFocus: boolean;
  autoUpdateCheck: boolean;
  updateStatus: UpdateStatus | null;
  updateBusy: boolean;
  storeManagedUpdates: string | null;
  keepAwake: unknown;
  keepAwakeSettings: KeepAwakeSettings | null;
  keepAwakeError: string;
  codeMode: boolean;
  codeModePhrases: { say: string[]; symbol: string }[];
  tasksOn: boolean;
  tasksError: string;
  assistantOn: boolean;
  assistantEngine: string;
  loginOn: boolean;
  loginSupported: boolean | null;
  loginNote: string | null;
  loginError: string;
  inputDevices: InputDevice[];
  inputDevice: DeviceChoice | null;
  offlineLock: boolean;
  lockStaleDays: number | null;
  models: unknown[];
  ramGb: number;
  modelProgress: Record<string, number>;
  modelsMessage: string;
  lastModelAsked: string;
  benchMs: number | null;
  benching: boolean;
  vocabulary: string[];
  vocabularyLoaded: boolean;
  vocabularyUsage: Record<string, number>;
  vocabularyInput: string;
}

export function startValues(): SharedValues {
  return {
    permissions: null,
    speech: { engine: "auto", appleAvailable: false, autoResolvesTo: "whisper" },
    engineError: "",
    polish: { provider: "", keys: {} },
    platform: "macos",
    hotkey: "right_option",
    hotkeyError: "",
    activeShortcut: null,
    palette: null,
    paletteError: "",
    useWhisperFinal: true,
    cleanupReadiness: null,
    aiPolish: true,
    liveTyping: false,
    patchInPlace: true,
    maxDictationSecs: 0,
    electronFocus: false,
    autoUpdateCheck: true,
    updateStatus: null,
    updateBusy: false,
    storeManagedUpdates: null,
    keepAwake: null,
    keepAwakeSettings: null,
    keepAwakeError: "",
    codeMode: false,
    codeModePhrases: [],
    tasksOn: true,
    tasksError: "",
    assistantOn: false,
    assistantEngine: "local",
    loginOn: false,
    loginSupported: null,
    loginNote: null,
    loginError: "",
    inputDevices: [],
    inputDevice: null,
    offlineLock: false,
    lockStaleDays: null,
    models: [],
    ramGb: 0,
    modelProgress: {},
    modelsMessage: "",
    lastModelAsked: "",
    benchMs: null,
    benching: false,
    vocabulary: [],
    vocabularyLoaded: false,
    vocabularyUsage: {},
    vocabularyInput: "",
  };
}

/** Derived from the permissions record. */
export function permissionFacts(record: Permissions | null) {
  const micGranted = record?.microphone === "authorized";
  const micUnknown = record?.microphone === "unknown";
  const axApplies = record !== null && typeof record.accessibility === "boolean";
  const axGranted = axApplies && record.accessibility === true;
  const needsSetup = record !== null && ((!micGranted && !micUnknown) || (axApplies && !axGranted));
  return { micGranted, micUnknown, axApplies, axGranted, needsSetup };
}

/** What the microphone row offers: "missing" once the device list is read and empty (no grant can help there),
 * else "granted" or "ask" (the Allow button). `devices` is null while the list is not read yet. */
export type MicrophoneRow = "granted" | "missing" | "ask";
export function microphoneRow(micGranted: boolean, devices: readonly InputDevice[] | null): MicrophoneRow {
  if (devices !== null && devices.length === 0) return "missing";
  return micGranted ? "granted" : "ask";
}

/** The update status offered to the Dictate page: available and not put off until later. */
export function updateReady(status: UpdateStatus | null, nowMs: number): UpdateStatus | null {
  if (!status?.available) return null;
  const later = typeof status.laterUntil === "number" ? status.laterUntil : 0;
  return later * 1000 <= nowMs ? status : null;
}

export interface ConfirmRequest {
  kind: "warning" | "info";
  title: string;
  text: string;
  confirmLabel: string;
  cancelLabel: string;
}

export interface StoreDeps {
  confirm(request: ConfirmRequest): Promise<boolean>;
  toast(text: string): void;
  /** Tells the sentence of a change the backend refused (a toast when not given). */
  refuse?(text: string): void;
}

type Key = keyof SharedValues;
type FlagKey = "useWhisperFinal" | "aiPolish" | "liveTyping" | "patchInPlace" | "electronFocus" | "autoUpdateCheck" | "codeMode";

// The switches whose setter follows the plain optimistic rule: show, call, revert on failure.
const FLAG_SETTERS: Record<FlagKey, "set_use_whisper_final" | "set_ai_polish_enabled" | "set_live_typing_enabled" | "set_patch_in_place" | "set_electron_focus" | "set_auto_update_check" | "set_code_mode"> = {
  useWhisperFinal: "set_use_whisper_final",
  aiPolish: "set_ai_polish_enabled",
  liveTyping: "set_live_typing_enabled",
  patchInPlace: "set_patch_in_place",
  electronFocus: "set_electron_focus",
  autoUpdateCheck: "set_auto_update_check",
  codeMode: "set_code_mode",
};

const sentence = (reason: unknown) => String(reason);
const SAVE_FAILED = "That could not be saved. Try again.";
/** The backend's sentence of a refusal, or `fallback` for a reason that carries none. */
function refusalSentence(reason: unknown, fallback: string): string {
  const text = reason instanceof Error ? reason.message : String(reason ?? "");
  return text.trim() ? text : fallback;
}

const START = startValues();

/** Whether a getter's answer can stand in for the value: same JSON kind as its start (any object for none). */
function sameKind(start: unknown, answer: unknown): boolean {
  if (answer === null || answer === undefined) return false;
  if (start === null) return typeof answer === "object";
  if (Array.isArray(start)) return Array.isArray(answer);
  return typeof start === typeof answer && !Array.isArray(answer);
}

const isObject = (value: unknown): value is object => !!value && typeof value === "object" && !Array.isArray(value);

const textOrNull = (answer: unknown) => (typeof answer === "string" && answer ? answer : null);

function objectOr<T extends object>(fallback: T) {
  return (answer: unknown): T =>
    answer && typeof answer === "object" && !Array.isArray(answer) ? { ...fallback, ...(answer as T) } : fallback;
}
const call = <T>(...command: InvokeCall) => invoke<T>(...command);
const KEY_PROVIDERS = ["groq", "openai", "anthropic"] as const;

export class SharedStore {
  private values: SharedValues = startValues();
  private watchers = new Set<() => void>();
  private disposed = false;
  // A clock of asks and changes, and for each value the moment of the news it holds.
  private clock = 0;
  private heldSince = new Map<Key, number>();
  /** Quick flips of a switch, so that refused ones leave what is stored shown. */
  private readonly flagPresses = pressBursts<FlagKey, boolean, number>();

  constructor(private deps: StoreDeps) {}

  /** Asks the person through the frame's confirmation dialog; resolves true only for the confirm button. */
  confirm(request: ConfirmRequest): Promise<boolean> {
    return this.deps.confirm(request);
  }

  // ---- holding and publishing ----

  get snapshot(): SharedValues {
    return this.values;
  }

  watch = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  /** The moment of an ask: a getter's answer is stored as news of this moment. */
  private now(): number {
    return ++this.clock;
  }

  /** Stores the values of `patch` that are not older than what is held; `since` is when they were true. */
  private set(patch: Partial<SharedValues>, since = this.now()): void {
    if (this.disposed) return;
    const fresh: Partial<Record<Key, unknown>> = {};
    let changed = false;
    for (const key of Object.keys(patch) as Key[]) {
      if ((this.heldSince.get(key) ?? 0) > since) continue;
      this.heldSince.set(key, since);
      fresh[key] = patch[key];
      changed = true;
    }
    if (!changed) return;
    this.values = { ...this.values, ...(fresh as Partial<SharedValues>) };
    for (const watcher of this.watchers) watcher();
  }

  /** Asks a getter and stores its answer; a failure, or an answer not of the value's kind, leaves it as it is. */
  private async load<K extends Key>(key: K, command: InvokeCall, shape?: (answer: any) => SharedValues[K]) {
    const asked = this.now();
    try {
      const answer = await call<any>(...command);
      if (!shape && !sameKind(START[key], answer)) return false;
      this.set({ [key]: shape ? shape(answer) : answer } as Partial<SharedValues>, asked);
      return true;
    } catch {
      return false;
    }
  }

  dispose(): void {
    this.disposed = true;
    this.watchers.clear();
  }

  // ---- start ----

  loadAll(): void {
    void this.loadPermissions();
    void this.loadSpeechEngine();
    void this.loadPolish();
    void this.load("platform", ["get_platform"]);
    void this.load("hotkey", ["get_hotkey"]);
    void this.loadActiveShortcut();
    void this.loadPalette();
    void this.load("cleanupReadiness", ["get_cleanup_readiness"]);
    this.loadDictationSwitches();
    void this.loadUpdates();
    void this.load("storeManagedUpdates", ["store_managed_updates"], textOrNull);
    void this.loadKeepAwake();
    void this.load("codeMode", ["get_code_mode"]);
    void this.load("codeModePhrases", ["get_code_mode_phrases"]);
    void this.load("tasksOn", ["get_tasks_enabled"]);
    void this.load("assistantOn", ["get_assistant_enabled"], (on) => on === true);
    void this.load("assistantEngine", ["get_assistant_engine"], (engine) =>
      typeof engine === "string" ? engine : this.values.assistantEngine,
    );
    void this.loadLoginItem();
    this.load("loginSupported", ["login_item_supported"], (yes) => yes === true).then(
      (ok) => ok || this.set({ loginSupported: false }),
    );
    void this.loadDevices();
    void this.loadOfflineLock();
    void this.loadVocabulary();
  }

  /** Subscribes to the events that keep the values current; returns one function that ends them all. */
  listenAll(): () => void {
    const pending: Promise<Unlisten>[] = [
      listen("engine-changed", () => this.reloadEngines()),
      listen<boolean>("offline-lock", (e) => this.set({ offlineLock: e.payload === true })),
      listen<UpdateStatus>("update-status", (e) => isObject(e.payload) && this.set({ updateStatus: e.payload })),
      listen("keep-awake", (e) => this.set({ keepAwake: e.payload })),
      listen<boolean>("code-mode", (e) => this.set({ codeMode: e.payload === true })),
      listen<boolean>("tasks-enabled", (e) => this.set({ tasksOn: e.payload === true })),
      listen("assistant-enabled", (e) => this.set({ assistantOn: e.payload === true })),
      listen("assistant-engine", (e) => this.set({ assistantEngine: String(e.payload) })),
      listen("input-device", () => this.loadDevices()),
      listen<{ id: string; pct: number }>("model-progress", (e) => this.onModelProgress(e.payload)),
      listen<string>("model-done", (e) => this.onModelDone(e.payload)),
      listen<ModelError | string>("model-error", (e) => this.onModelError(e.payload)),
      listen("history-key-state", () => this.loadVocabulary()),
      listen("restore-finished", () => this.afterBackupRestored()),
    ];
    const onLoginChanged = () => void this.loadLoginItem();
    window.addEventListener("vx-login-item-changed", onLoginChanged);
    return () => {
      window.removeEventListener("vx-login-item-changed", onLoginChanged);
      for (const unlisten of pending) unlisten.then((stop) => stop(), () => {});
    };
  }

  // ---- loaders ----

  async loadPermissions(): Promise<void> {
    const asked = this.now();
    try {
      const answer = await call<Permissions>("get_permissions");
      const held = this.values.permissions;
      if (held && JSON.stringify(held) === JSON.stringify(answer)) return;
      this.set({ permissions: answer }, asked);
    } catch {
      // Keep the held record.
    }
  }

  async loadSpeechEngine(): Promise<void> {
    if (await this.load("speech", ["get_speech_engine"], objectOr(START.speech))) this.set({ engineError: "" });
  }

  async loadPolish(): Promise<boolean> {
    if (await this.load("polish", ["get_polish_settings"], objectOr(START.polish))) return true;
    // Without the polish settings the saved keys are still known, one provider at a time.
    const keys: Record<string, boolean> = { ...this.values.polish.keys };
    let known = false;
    await Promise.all(
      KEY_PROVIDERS.map(async (provider) => {
        try {
          keys[provider] = (await call<boolean>("get_api_key_status", { provider })) === true;
          known = true;
        } catch {
          // Keep what was known.
        }
      }),
    );
    if (!known) return false;
    this.set({ polish: { ...this.values.polish, keys } });
    return false;
  }

  reloadEngines(): void {
    void this.loadSpeechEngine();
    void this.loadPolish();
  }

  loadActiveShortcut(): Promise<boolean> {
    return this.load("activeShortcut", ["get_active_shortcut"]);
  }

  loadPalette(): Promise<boolean> {
    return this.load("palette", ["get_palette_hotkey"]);
  }

  async loadUpdates(): Promise<void> {
    await this.load("autoUpdateCheck", ["get_auto_update_check"]);
    await this.checkForUpdate(true);
  }

  async checkForUpdate(auto: boolean): Promise<void> {
    const asked = this.now();
    try {
      this.set({ updateStatus: await call<UpdateStatus>("check_for_update", { auto }) }, asked);
    } catch (reason) {
      this.set({ updateStatus: { checked: false, available: false, current: "", reason: sentence(reason) } }, asked);
    }
  }

  /** The dictation switches and the auto-stop length, which the recommended settings can also change. */
  private loadDictationSwitches(): void {
    void this.load("aiPolish", ["get_ai_polish_enabled"]);
    this.loadTypingSettings();
  }

  /** The five values of Settings → Typing. */
  loadTypingSettings(): void {
    void this.load("useWhisperFinal", ["get_use_whisper_final"]);
    void this.load("liveTyping", ["get_live_typing_enabled"]);
    void this.load("patchInPlace", ["get_patch_in_place"]);
    void this.load("maxDictationSecs", ["get_max_dictation_secs"]);
    void this.load("electronFocus", ["get_electron_focus"]);
  }

  loadKeepAwake(): void {
    void this.load("keepAwake", ["get_keep_awake"]);
    void this.load("keepAwakeSettings", ["get_keep_awake_settings"]);
  }

  async loadLoginItem(): Promise<void> {
    await Promise.all([this.load("loginOn", ["get_login_item"]), this.load("loginNote", ["login_item_note"], textOrNull)]);
  }

  async loadDevices(): Promise<void> {
    await Promise.all([
      this.load("inputDevices", ["list_input_devices"]),
      this.load("inputDevice", ["get_input_device"]),
    ]);
  }

  async loadOfflineLock(): Promise<void> {
    const asked = this.now();
    try {
      const answer = await call<{ on: boolean; staleDays?: number | null }>("get_offline_lock");
      this.set({ offlineLock: answer.on === true, lockStaleDays: answer.staleDays ?? null }, asked);
    } catch {
      // Keep the start value.
    }
  }

  async loadModels(): Promise<void> {
    const asked = this.now();
    try {
      const answer = await call<{ models: unknown[]; ramGb: number }>("list_ai_models");
      this.set({ models: answer.models ?? [], ramGb: answer.ramGb ?? 0 }, asked);
    } catch {
      // Keep the last list.
    }
  }

  /** A backup brought back may have added vocabulary, polish choices and tasks. */
  private afterBackupRestored(): void {
    void this.loadVocabulary();
    void this.loadPolish();
    this.loadDictationSwitches();
    window.dispatchEvent(new Event("vx-tasks-changed"));
  }

  async loadVocabulary(): Promise<void> {
    const asked = this.now();
    try {
      const terms = await call<string[]>("get_vocabulary");
      this.set({ vocabulary: terms, vocabularyLoaded: true }, asked);
      void this.loadVocabularyUsage(this.values.vocabulary);
    } catch {
      this.set({ vocabularyLoaded: true });
    }
  }

  private async loadVocabularyUsage(terms: string[]): Promise<void> {
    if (terms.length === 0) {
      this.set({ vocabularyUsage: {} });
      return;
    }
    await this.load("vocabularyUsage", ["vocabulary_usage", { terms }], (pairs) => usageMap(pairs) ?? this.values.vocabularyUsage);
  }

  // ---- Offline Lock ----

  /** The sidebar switch and the Privacy section's switch. */
  async toggleOfflineLock(): Promise<void> {
    const turningOn = !this.values.offlineLock;
    if (turningOn) {
      let cloudInUse = "";
      try {
        const answer = await call<{ cloudInUse?: string | null }>("get_offline_lock");
        cloudInUse = answer.cloudInUse ?? "";
      } catch {
        // Nothing known to move: turn it on without asking.
      }
      if (cloudInUse) {
        const go = await this.deps.confirm({
          kind: "warning",
          title: "Turn on Offline Lock?",
          text: turnOnLockText(cloudInUse, machineWord),
          confirmLabel: "Turn it on",
          cancelLabel: "Cancel",
        });
        if (!go) return;
      }
    }
    const { offlineLock, lockStaleDays } = this.values;
    const at = this.now();
    this.set({ offlineLock: turningOn, lockStaleDays: null }, at);
    try {
      await call("set_offline_lock", { on: turningOn });
      this.reloadEngines();
    } catch (reason) {
      this.set({ offlineLock, lockStaleDays }, at);
      this.refused(reason);
    }
  }

  /** Before switching to a cloud service: asks to turn the lock off when it is on; false abandons the change. */
  private async cloudChoiceAllowed(name: string): Promise<boolean> {
    let on = false;
    try {
      on = (await call<{ on: boolean }>("get_offline_lock")).on === true;
    } catch {
      on = false;
    }
    if (!on) return true;
    const go = await this.deps.confirm({
      kind: "warning",
      title: "Turn Offline Lock off?",
      text: cloudGuardText(name),
      confirmLabel: "Turn it off and switch",
      cancelLabel: "Cancel",
    });
    if (!go) return false;
    await call("set_offline_lock", { on: false });
    this.set({ offlineLock: false, lockStaleDays: null });
    return true;
  }

  async setSpeechEngine(engine: string): Promise<void> {
    const previous = this.values.speech;
    if (engine === previous.engine) return;
    try {
      if (isCloudSpeechEngine(engine) && !(await this.cloudChoiceAllowed(providerName(engine)))) return;
    } catch (reason) {
      this.set({ engineError: sentence(reason) });
      return;
    }
    this.set({ speech: { ...previous, engine }, engineError: "" });
    try {
      await call("set_speech_engine", { engine });
      void this.loadSpeechEngine();
    } catch (reason) {
      this.set({ speech: previous, engineError: sentence(reason) });
    }
  }

  async setPolishProvider(provider: string): Promise<void> {
    const previous = this.values.polish;
    if (provider === previous.provider) return;
    try {
      if (isCloudPolishProvider(provider) && !(await this.cloudChoiceAllowed(providerName(provider)))) return;
    } catch (reason) {
      this.set({ modelsMessage: sentence(reason) });
      return;
    }
    this.set({ polish: { ...previous, provider } });
    try {
      await call("set_polish_provider", { provider });
    } catch (reason) {
      this.set({ polish: previous, modelsMessage: sentence(reason) });
    }
  }

  /** The Dictate page's stale-lock note: unlock, check for updates by hand and open Settings. */
  async unlockAndCheck(openSettings: () => void): Promise<void> {
    this.set({ lockStaleDays: null });
    try {
      await call("set_offline_lock", { on: false });
    } catch {
      return;
    }
    this.set({ offlineLock: false });
    this.reloadEngines();
    void this.checkForUpdate(false);
    openSettings();
  }

  snoozeUpdateNudge(): void {
    this.set({ lockStaleDays: null });
    call("snooze_update_nudge").catch(() => {});
  }

  // ---- switches ----

  async setFlag(key: FlagKey, enabled: boolean): Promise<void> {
    const at = this.now();
    const answered = this.flagPresses.press(key, this.values[key], enabled, at);
    this.set({ [key]: enabled } as Partial<SharedValues>, at);
    let settled;
    try {
      await call(FLAG_SETTERS[key], { enabled });
      settled = answered(true);
    } catch (reason) {
      settled = answered(false);
      this.refused(reason);
    }
    // An event heard since the last press (another window's change) is newer than what is put back.
    if (settled) this.set({ [key]: settled.value } as Partial<SharedValues>, settled.mark);
  }

  async setMaxDictationSecs(secs: number): Promise<void> {
    const previous = this.values.maxDictationSecs;
    this.set({ maxDictationSecs: secs });
    try {
      await call("set_max_dictation_secs", { secs });
    } catch (reason) {
      this.set({ maxDictationSecs: previous });
      this.refused(reason);
    }
  }

  async setTasksEnabled(enabled: boolean): Promise<void> {
    const previous = this.values.tasksOn;
    const at = this.now();
    this.set({ tasksOn: enabled, tasksError: "" }, at);
    try {
      await call("set_tasks_enabled", { enabled });
    } catch (reason) {
      this.set({ tasksOn: previous }, at);
      this.set({ tasksError: refusalSentence(reason, "The switch could not be saved. Try again.") });
    }
  }

  async setLoginItem(enabled: boolean): Promise<void> {
    const previous = this.values.loginOn;
    this.set({ loginOn: enabled, loginError: "" });
    try {
      await call("set_login_item_enabled", { enabled });
    } catch (reason) {
      this.set({ loginOn: previous, loginError: sentence(reason) });
    }
    void this.load("loginNote", ["login_item_note"], textOrNull);
  }

  // ---- shortcuts and microphone ----

  async chooseHotkey(hotkey: string): Promise<void> {
    const previous = this.values.hotkey;
    if (hotkey === previous) return;
    this.set({ hotkey, hotkeyError: "" });
    try {
      await call("set_hotkey", { hotkey });
    } catch (reason) {
      // A refused choice was not stored (an unknown key, or a settings file that could not be written).
      this.set({ hotkeyError: sentence(reason), hotkey: previous });
    }
    void this.loadActiveShortcut();
  }

  async choosePaletteHotkey(hotkey: string): Promise<void> {
    const held = this.values.palette;
    this.set({ paletteError: "", palette: held ? { ...held, id: hotkey } : held });
    try {
      await call("set_palette_hotkey", { hotkey });
    } catch (reason) {
      this.set({ paletteError: sentence(reason) });
    }
    void this.loadPalette();
  }

  async chooseMicrophone(name: string): Promise<void> {
    const previous = this.values.inputDevice;
    // Until the backend's answer: the system default, or a listed device, is connected.
    const connected = name === "" || this.values.inputDevices.some((device) => device.name === name);
    this.set({ inputDevice: { active: previous?.active ?? "", ...previous, chosen: name, connected } });
    try {
      await call("set_input_device", { name });
      void this.loadDevices();
    } catch (reason) {
      this.set({ inputDevice: previous });
      this.refused(reason);
    }
  }

  // ---- updates ----

  async installUpdate(): Promise<void> {
    this.set({ updateBusy: true });
    try {
      await call("install_update");
    } catch (reason) {
      const status = this.values.updateStatus ?? { checked: false, available: false, current: "" };
      this.set({ updateStatus: { ...status, reason: sentence(reason) }, updateBusy: false });
    }
  }

  async updateLater(): Promise<void> {
    try {
      const laterUntil = await call<number>("update_later");
      if (this.values.updateStatus) this.set({ updateStatus: { ...this.values.updateStatus, laterUntil } });
    } catch {
      // The offer stays.
    }
  }

  // ---- keep awake ----

  async toggleKeepAwake(): Promise<void> {
    const active = (this.values.keepAwake as { active?: boolean } | null)?.active === true;
    this.set({ keepAwakeError: "" });
    const asked = this.now();
    try {
      const status = active
        ? await call("clear_keep_awake")
        : await call("set_keep_awake", { minutes: this.values.keepAwakeSettings?.default_minutes ?? 120 });
      // The tray or the floating icon may have changed it since: their "keep-awake" is newer than this answer.
      this.set({ keepAwake: status }, asked);
    } catch (reason) {
      // The status stays as the backend last told it; the reason shows under the switch.
      this.set({ keepAwakeError: sentence(reason) });
    }
  }

  async chooseKeepAwakeLength(minutes: number): Promise<void> {
    const previous = this.values.keepAwakeSettings;
    const active = (this.values.keepAwake as { active?: boolean } | null)?.active === true;
    this.set({ keepAwakeSettings: { ...previous, default_minutes: minutes } });
    try {
      if (active) await call("set_keep_awake", { minutes });
      else await call("set_keep_awake_default_minutes", { minutes });
      this.loadKeepAwake();
    } catch (reason) {
      this.set({ keepAwakeSettings: previous });
      this.refused(reason);
    }
  }

  async setKeepAwakeDisplayOn(on: boolean): Promise<void> {
    const previous = this.values.keepAwakeSettings;
    this.set({ keepAwakeSettings: { ...previous, display_on: on } });
    const asked = this.now();
    try {
      this.set({ keepAwake: await call("set_keep_awake_display_on", { on }) }, asked);
    } catch (reason) {
      this.set({ keepAwakeSettings: previous });
      this.refused(reason);
    }
  }

  // ---- models ----

  private onModelProgress(payload: { id: string; pct: number } | null): void {
    if (!payload || typeof payload.id !== "string") return;
    this.set({ modelProgress: { ...this.values.modelProgress, [payload.id]: Number(payload.pct) || 0 } });
  }

  private progressWithout(id: string): Record<string, number> {
    const progress = { ...this.values.modelProgress };
    delete progress[id];
    return progress;
  }

  /** A failed download leaves its own row's progress; other downloads go on showing theirs. */
  private onModelError(payload: ModelError | string | null): void {
    const { id, message } = modelErrorOf(payload);
    this.set({ modelProgress: id === null ? {} : this.progressWithout(id), modelsMessage: message });
  }

  /** A question for the person in the frame's dialog; closing it counts as no. */
  ask(request: ConfirmRequest): Promise<boolean> {
    return this.deps.confirm(request);
  }

  clearModelsMessage(): void {
    this.set({ modelsMessage: "" });
  }

  private onModelDone(id: unknown): void {
    this.set({ modelProgress: this.progressWithout(String(id)), modelsMessage: "" });
    void this.loadModels();
  }

  async downloadModel(id: string): Promise<void> {
    this.set({ modelsMessage: "", lastModelAsked: id, modelProgress: { ...this.values.modelProgress, [id]: 0 } });
    try {
      await call("download_ai_model", { id });
    } catch (reason) {
      this.set({ modelProgress: this.progressWithout(id), modelsMessage: sentence(reason) });
    }
  }

  async activateModel(id: string): Promise<void> {
    try {
      await call("set_active_ai_model", { id });
      void this.loadModels();
      this.reloadEngines();
    } catch (reason) {
      this.set({ modelsMessage: sentence(reason) });
    }
  }

  async removeModel(id: string): Promise<void> {
    try {
      await call("delete_ai_model", { id });
    } catch (reason) {
      this.set({ modelsMessage: sentence(reason) });
    }
    void this.loadModels();
  }

  async benchmark(): Promise<void> {
    this.set({ benching: true, benchMs: null });
    try {
      const answer = await call<{ ms: number }>("benchmark_cleanup_model");
      this.set({ benchMs: answer.ms });
    } catch (reason) {
      this.set({ modelsMessage: sentence(reason) });
    }
    this.set({ benching: false });
  }

  // ---- vocabulary ----

  /** The add field's text, held here so that it outlives the page. */
  setVocabularyInput(text: string): void {
    this.set({ vocabularyInput: text });
  }

  /** Adds the typed term unless it is blank or already there in any case (then nothing is said); clears the field. */
  addTerm(typed: string = this.values.vocabularyInput): void {
    this.set({ vocabularyInput: "" });
    const terms = withTerm(this.values.vocabulary, typed);
    if (terms) void this.saveVocabulary(terms);
  }

  removeTerm(term: string): void {
    void this.saveVocabulary(this.values.vocabulary.filter((held) => held !== term));
  }

  private async saveVocabulary(terms: string[]): Promise<void> {
    const stored = this.values.vocabulary;
    this.set({ vocabulary: terms });
    void this.loadVocabularyUsage(terms);
    try {
      await call("save_vocabulary", { terms });
    } catch (reason) {
      // Nothing was saved: the list goes back to what is stored, unless a later change has replaced it since.
      if (this.values.vocabulary === terms) this.set({ vocabulary: stored });
      this.refused(reason);
    }
  }

  /** Tells a refusal's sentence (a plain fallback for a reason without one). */
  private refused(reason: unknown): void {
    (this.deps.refuse ?? this.deps.toast)(refusalSentence(reason, SAVE_FAILED));
  }

  // ---- restore ----

  /** After the recommended settings were restored: everything they can change is read again. */
  afterRestore(): void {
    this.reloadEngines();
    void this.loadModels();
    void this.load("hotkey", ["get_hotkey"]);
    void this.loadActiveShortcut();
    this.loadDictationSwitches();
    this.loadKeepAwake();
  }
}
