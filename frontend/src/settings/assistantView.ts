// The texts of the Settings "Assistant" section, decided apart from drawing them.
import { sizeText } from "../models/modelsView";

export interface AssistantModelInfo {
  id: string;
  name: string;
  sizeMb: number;
  installed: boolean;
  fitsRam: boolean;
  minRamGb: number;
}

export interface AssistantStatus {
  enabled: boolean;
  engine: string; // "local" or "cloud:" + provider
  engineKind: "local" | "cloud" | string;
  offlineLock: boolean;
  provider?: string | null;
  disclosure?: string | null;
  claudeModel?: string | null;
  claudeModels?: { id: string; label: string }[];
  assistantModel?: AssistantModelInfo | null;
  ramGb: number;
  minRamGb: number;
  ramOk: boolean;
  modelPresent: boolean;
  engineLoaded: boolean;
  missing: { code: string; message: string }[];
}

/** Error texts are shown only when they read as a plain sentence: a capital first letter, no technical words. */
export function plainSentence(text: unknown, fallback: string): string {
  const value = String(text ?? "").trim();
  const technical = /(error|exception|panic|errno|null|undefined|\{|\}|::|0x|os error|invalid type)/i;
  return /^[A-Z]/.test(value) && !technical.test(value) ? value : fallback;
}

export function modelRowText(model: AssistantModelInfo, progress: number | undefined, ramGb: number): string {
  const pct = progress === undefined ? null : Math.min(100, Math.max(0, Math.round(progress)));
  const state = pct !== null ? `Downloading, ${pct}%.` : model.installed ? "Ready on this computer." : "Not downloaded yet.";
  const memory = model.fitsRam
    ? ""
    : ` It needs ${Math.round(model.minRamGb)} GB of memory and this computer has ${Math.round(ramGb)} GB.`;
  return `${model.name}, ${sizeText(model.sizeMb)}. ${state}${memory}`;
}

export function historyText(on: boolean, engineKind: string, offlineLock: boolean, providerName: string | null): string {
  if (!on) return "Off: the Assistant never opens your History.";
  if (engineKind === "cloud" && !offlineLock)
    return `On: when you ask, it reads your last 10 or 25 dictations, but only when the Assistant runs on this computer. With ${providerName ?? "a cloud provider"}, your dictations are never read or sent.`;
  return "On: when you ask, it reads your last 10 or 25 dictations. The words stay on this computer.";
}

export const ENGINE_OPTIONS = [
  { id: "local", label: "On this computer", provider: null },
  { id: "cloud:groq", label: "Groq (cloud)", provider: "groq" },
  { id: "cloud:openai", label: "OpenAI (cloud)", provider: "openai" },
  { id: "cloud:anthropic", label: "Claude (cloud)", provider: "anthropic" },
] as const;

export type EngineState = "chosen" | "open" | "locked" | "no key";

export function engineState(
  option: (typeof ENGINE_OPTIONS)[number],
  status: AssistantStatus,
  keys: Record<string, boolean>,
): EngineState {
  if (status.engine === option.id) return "chosen";
  if (option.provider === null) return "open";
  if (status.offlineLock) return "locked";
  return keys[option.provider] ? "open" : "no key";
}
