// The provider catalogue: the cloud speech and clean-up providers with their prices, setup steps and notes, the
// whole setups compared on the Cloud page, and the cost estimates built on them. Static data, no backend calls.
import { machineWord } from "../platform";

export interface SpeechProvider {
  id: string;
  name: string;
  model: string;
  priceLow: number; // US dollars per hour of audio
  priceHigh: number;
  streaming: boolean;
  freeTier: string | null;
  available: boolean; // can be chosen for speech today
  speech: boolean; // false for a provider that never transcribes
  console: string; // where its keys are made
  keyPrefix: string; // the key field's placeholder only
  steps: string[];
  note: string;
}

export interface CleanupProvider {
  id: string;
  name: string;
  model: string;
  input: number; // US dollars per million tokens
  output: number;
  note: string;
}

export const speechProviders: readonly SpeechProvider[] = [
  {
    id: "groq",
    name: "Groq",
    model: "whisper-large-v3-turbo",
    priceLow: 0.04,
    priceHigh: 0.04,
    streaming: false,
    freeTier: "Free tier covers roughly 8 hours of audio a day",
    available: true,
    speech: true,
    console: "https://console.groq.com/keys",
    keyPrefix: "gsk_",
    steps: [
      "Go to console.groq.com and sign in (a Google or GitHub account works).",
      "Open “API Keys” in the left sidebar.",
      "Click “Create API Key”, give it any name, and copy the key that appears.",
      "The key starts with gsk_ and is shown only once, so paste it below straight away.",
    ],
    note: "Cheapest by a wide margin, and the free tier alone covers normal daily dictation. No card required to start.",
  },
  {
    id: "xai",
    name: "xAI (Grok)",
    model: "grok-stt",
    priceLow: 0.1,
    priceHigh: 0.2,
    streaming: true,
    freeTier: "$25 in promotional credits on signup",
    available: false,
    speech: true,
    console: "https://console.x.ai",
    keyPrefix: "xai-",
    steps: [
      "Go to console.x.ai and sign up with your email (an X Premium subscription is not required).",
      "Complete the short onboarding questions and accept the terms.",
      "Open “API Keys” in the left sidebar and click “Create API Key”.",
      "Tick the voice/speech endpoints when asked what the key may access.",
      "Copy the key, which starts with xai- and is shown only once.",
    ],
    note: "The only one of the four that can stream, which is what a future instant-typing cloud mode would need.",
  },
  {
    id: "openai",
    name: "OpenAI",
    model: "whisper-1 / gpt-4o-transcribe",
    priceLow: 0.36,
    priceHigh: 0.36,
    streaming: false,
    freeTier: null,
    available: false,
    speech: true,
    console: "https://platform.openai.com/api-keys",
    keyPrefix: "sk-",
    steps: [
      "Go to platform.openai.com and sign in.",
      "Add a payment method under Settings → Billing. OpenAI needs prepaid credit before any key works.",
      "Open “API keys” and click “Create new secret key”.",
      "Copy the key, which starts with sk- and is shown only once.",
    ],
    note: "The most expensive of the batch options, but many people already have a key from other tools, which makes it the easiest to switch on.",
  },
  {
    id: "anthropic",
    name: "Claude",
    model: "Claude Haiku 4.5",
    priceLow: 0,
    priceHigh: 0,
    streaming: false,
    freeTier: null,
    available: false,
    speech: false,
    console: "https://console.anthropic.com/settings/keys",
    keyPrefix: "sk-ant-",
    steps: [
      "Go to console.anthropic.com and sign in. A Claude chat subscription is separate: the API needs its own credit.",
      "Add credit under Settings, Billing if your account has none.",
      "Open “API keys” and click “Create key”.",
      "Copy the key, which starts with sk-ant- and is shown only once.",
    ],
    note: "For cleaning up your text and for the Assistant, never for speech. A fast, low-cost Claude model does the cleanup, and you choose which Claude model the Assistant uses in Settings; useful if you already hold a Claude API key.",
  },
  {
    id: "google",
    name: "Google Cloud",
    model: "Speech-to-Text V2 (Standard)",
    priceLow: 0.96,
    priceHigh: 0.96,
    streaming: true,
    freeTier: "60 minutes free per month",
    available: false,
    speech: true,
    console: "https://console.cloud.google.com",
    keyPrefix: "AIza",
    steps: [
      "Go to console.cloud.google.com and create a project.",
      "Enable billing on that project. The API will not respond without it.",
      "Search for “Speech-to-Text API” and click Enable.",
      "Go to APIs & Services → Credentials and create an API key (or a service-account JSON).",
      "Restrict the key to the Speech-to-Text API before using it.",
    ],
    note: "Hardest to set up (needs a cloud project and billing) and the most expensive usable tier. Its cheap “Dynamic Batch” tier takes up to 24 hours to return a result, which is useless for dictation, so it is deliberately not offered here.",
  },
];

export const cleanupProviders: readonly CleanupProvider[] = [
  {
    id: "groq",
    name: "Groq",
    model: "openai/gpt-oss-120b",
    input: 0.15,
    output: 0.6,
    note: "Cleanup runs on Groq's servers with your own key. Your text goes to Groq to be cleaned up.",
  },
  {
    id: "openai",
    name: "OpenAI",
    model: "gpt-4o-mini",
    input: 0.15,
    output: 0.6,
    note: "Same headline price as Groq; useful if you already hold an OpenAI key.",
  },
  {
    id: "anthropic",
    name: "Claude",
    model: "claude-haiku-4-5-20251001",
    input: 1,
    output: 5,
    note: "Claude Haiku 4.5, fast and careful with wording. Costs more per word than Groq or OpenAI; the estimate above shows what your own dictation would cost.",
  },
];

export interface Setup {
  id: string;
  label: string;
  speech: "local" | string;
  cleanup: "local" | "none" | string;
  audioLeaves: boolean;
  blurb: string;
}

export const setups: readonly Setup[] = [
  {
    id: "local-only",
    label: "Fully local (recommended)",
    speech: "local",
    cleanup: "none",
    audioLeaves: false,
    blurb: `Free, private, and works offline. Nothing leaves your ${machineWord}.`,
  },
  {
    id: "local-cloudpolish",
    label: "Local speech + cloud cleanup",
    speech: "local",
    cleanup: "groq",
    audioLeaves: false,
    blurb: `Your voice still never leaves this ${machineWord}. Only the finished text is sent. Fixes names and technical terms.`,
  },
  {
    id: "cloud-both",
    label: "Cloud speech + cloud cleanup",
    speech: "groq",
    cleanup: "groq",
    audioLeaves: true,
    blurb: "Your recordings are uploaded to be transcribed, and the text is sent to be cleaned up.",
  },
  {
    id: "cloud-speech-only",
    label: "Cloud speech only",
    speech: "groq",
    cleanup: "none",
    audioLeaves: true,
    blurb: "Your recordings are uploaded to be transcribed, with no cleanup afterwards.",
  },
];

export const talkPresets = [
  { id: "light", label: "Light", words: 500, hint: "a few emails and messages" },
  { id: "moderate", label: "Moderate", words: 2000, hint: "most of your writing" },
  { id: "heavy", label: "Heavy", words: 6000, hint: "all day, every day" },
] as const;

export const WORDS_PER_MINUTE = 140;

/** A provider that takes keys: available for speech, or in the clean-up catalogue. */
export function takesKeys(provider: SpeechProvider): boolean {
  return provider.available || cleanupProviders.some((entry) => entry.id === provider.id);
}

export function cleanupName(id: string): string {
  return cleanupProviders.find((entry) => entry.id === id)?.name ?? id;
}

// ---- cost estimates ----

export function audioHours(wordsPerDay: number, daysPerMonth: number): number {
  return ((wordsPerDay / WORDS_PER_MINUTE) * daysPerMonth) / 60;
}

export function speechCost(provider: SpeechProvider, hours: number): { low: number; high: number } {
  return { low: provider.priceLow * hours, high: provider.priceHigh * hours };
}

export function cleanupCost(provider: CleanupProvider, wordsPerDay: number, daysPerMonth: number): number {
  const inputTokens = (wordsPerDay * 1.35 + 12 * 320) * daysPerMonth;
  const outputTokens = wordsPerDay * 1.35 * daysPerMonth;
  return (inputTokens / 1_000_000) * provider.input + (outputTokens / 1_000_000) * provider.output;
}

export function setupCost(setup: Setup, wordsPerDay: number, daysPerMonth: number): number {
  let cost = 0;
  if (setup.speech !== "local") {
    const speech = speechProviders.find((entry) => entry.id === setup.speech);
    if (speech) cost += speech.priceLow * audioHours(wordsPerDay, daysPerMonth);
  }
  if (setup.cleanup !== "local" && setup.cleanup !== "none") {
    const cleanup = cleanupProviders.find((entry) => entry.id === setup.cleanup);
    if (cleanup) cost += cleanupCost(cleanup, wordsPerDay, daysPerMonth);
  }
  return cost;
}

export function money(value: number): string {
  if (value === 0) return "$0.00";
  if (value < 0.01) return "<$0.01";
  return `$${value.toFixed(2)}`;
}

export function moneyRange(low: number, high: number): string {
  return low === high ? money(low) : `${money(low)} to ${money(high)}`;
}

export function perHour(provider: SpeechProvider): string {
  if (provider.priceLow === provider.priceHigh) return `$${provider.priceLow.toFixed(3)}`;
  return `$${provider.priceLow.toFixed(2)} to $${provider.priceHigh.toFixed(2)}`;
}

/** Whether a whole setup is the one the settings make now. */
export function isCurrentSetup(setup: Setup, speechEngine: string, polishProvider: string): boolean {
  const cloudSpeech = speechProviders.some((entry) => entry.id === speechEngine);
  const speechMatches = setup.speech === "local" ? !cloudSpeech : speechEngine === setup.speech;
  const cleanupMatches =
    setup.cleanup === "local" || setup.cleanup === "none" ? polishProvider === "" : polishProvider === setup.cleanup;
  return speechMatches && cleanupMatches;
}

/** "Words a day": at least 0, anything unreadable is 0. "Days a month": 1 to 31, unreadable is 1. */
export function readWords(typed: string): number {
  const value = Math.floor(Number(typed));
  return typed.trim() === "" || !Number.isFinite(value) || value < 0 ? 0 : value;
}
export function readDays(typed: string): number {
  const value = Math.floor(Number(typed));
  if (typed.trim() === "" || !Number.isFinite(value)) return 1;
  return Math.min(31, Math.max(1, value));
}
export function presetOf(words: number): string {
  return talkPresets.find((preset) => preset.words === words)?.id ?? "custom";
}
