// Stand-in until the privacy summary lands: the record shape and the local case, with a plain cloud flag for any
// cloud choice. The full texts for every combination of cloud speech, cloud cleanup and cloud assistant replace
// this module.
import { isCloudPolishProvider, isCloudSpeechEngine } from "../state/cloudChoices";

export interface PrivacySummary {
  isCloud: boolean;
  badge: string;
  cardTitle: string;
  cardBody: string;
  heroTitle: string;
  heroBody: string;
  heroKeys: string[];
  micNote: string;
  vocabNote: string;
}

const LOCAL: PrivacySummary = {
  isCloud: false,
  badge: "Local",
  cardTitle: "Running on this Mac",
  cardBody: "Speech and cleanup happen here. Nothing is uploaded, ever.",
  heroTitle: "Everything runs on your Mac. Nothing ever leaves this device.",
  heroBody:
    "No cloud transcription and no external AI unless you switch them on. No account needed to try it. Your voice, every word you dictate and every correction are handled entirely on this machine.",
  heroKeys: ["On-device speech", "On-device brain", "Zero telemetry"],
  micNote:
    "So Voxmere can hear you. Audio is processed on this Mac, and each recording is kept only here, in your History, for as long as you choose.",
  vocabNote:
    "The names and terms Voxmere should always spell your way. Changes apply to your next dictation, and nothing leaves your Mac.",
};

export function assistantCloudProvider(enabled: boolean, engine: string): string {
  return enabled && engine.startsWith("cloud:") ? engine.slice("cloud:".length) : "";
}

export function privacySummary(speechEngine: string, cleanupProvider = "", assistantProvider = ""): PrivacySummary {
  if (isCloudSpeechEngine(speechEngine)) return { ...LOCAL, isCloud: true, badge: "Cloud" };
  if (isCloudPolishProvider(cleanupProvider) || assistantProvider) return { ...LOCAL, isCloud: true, badge: "Hybrid" };
  return LOCAL;
}
