// Where the person's voice, text and assistant chats go under the current engine choices, in their words. The
// sidebar, the setup wizard, the Dictate, History and Vocabulary pages and the privacy settings all show parts of
// this one record, so they always say the same thing.
import { machineWord as MAC, productName as APP } from "../platform";
import { speechProviders, type SpeechProvider } from "./speechProviders";

export interface PrivacySummary {
  isCloud: boolean;
  badge: "Local" | "Cloud" | "Hybrid";
  cardTitle: string;
  cardBody: string;
  heroTitle: string;
  heroBody: string;
  heroKeys: string[];
  micNote: string;
  vocabNote: string;
}

function provider(id: string, mustBeAvailable: boolean): SpeechProvider | undefined {
  if (!id) return undefined;
  const entry = speechProviders.find((p) => p.id === id);
  return entry && (!mustBeAvailable || entry.available) ? entry : undefined;
}

const LOCAL_MIC_NOTE = `So ${APP} can hear you. Audio is processed on this ${MAC}, and each recording is kept only here, in your History, for as long as you choose.`;
const LOCAL_VOCAB_NOTE = `The names and terms ${APP} should always spell your way. Changes apply to your next dictation, and nothing leaves your ${MAC}.`;

function localSummary(): PrivacySummary {
  return {
    isCloud: false,
    badge: "Local",
    cardTitle: `Running on this ${MAC}`,
    cardBody: "Speech and cleanup happen here. Nothing is uploaded, ever.",
    heroTitle: `Everything runs on your ${MAC}. Nothing ever leaves this device.`,
    heroBody:
      "No cloud transcription and no external AI unless you switch them on. No account needed to try it. Your voice, every word you dictate and every correction are handled entirely on this machine.",
    heroKeys: ["On-device speech", "On-device brain", "Zero telemetry"],
    micNote: LOCAL_MIC_NOTE,
    vocabNote: LOCAL_VOCAB_NOTE,
  };
}

/** The summary for a speech engine id, a clean-up provider id and an assistant provider id ("" for none). */
export function privacySummary(speechEngine: string, cleanupProvider = "", assistantProvider = ""): PrivacySummary {
  const s = provider(speechEngine, true)?.name;
  const c = provider(cleanupProvider, false)?.name;
  const a = provider(assistantProvider, false)?.name;
  const chats = a ? ` The Assistant's chats and your tasks go to ${a}.` : "";
  const backToLocal = a ? " and the Assistant back to this computer" : "";

  if (s) {
    return {
      isCloud: true,
      badge: "Cloud",
      cardTitle: `Using ${s} (cloud)`,
      cardBody:
        `Recordings are sent to ${s} to be transcribed.` +
        (c ? ` Cleanup runs on ${c}.` : "") +
        chats +
        ` History, notes and snippets stay on this ${MAC}.`,
      heroTitle: a
        ? `Your speech goes to ${s}. The Assistant runs on ${a}.`
        : `Your speech goes to ${s}. Everything else stays here.`,
      heroBody:
        `You turned on cloud transcription, so each recording is uploaded to ${s} and transcribed there.` +
        chats +
        ` Your history, vocabulary, snippets and notes are still stored only on this ${MAC}, there is still no account, and there is still no telemetry. Switch the speech engine back to Built-in` +
        backToLocal +
        ` to make ${APP} fully offline again.`,
      heroKeys: [
        `Cloud speech (${s})`,
        c ? `Cloud cleanup (${c})` : "On-device cleanup",
        ...(a ? [`Cloud assistant (${a})`] : []),
        "Zero telemetry",
      ],
      micNote: `So ${APP} can hear you. Each recording is sent to ${s} to be transcribed, and kept on this ${MAC} in your History for as long as you choose.`,
      vocabNote: `The names and terms ${APP} should always spell your way. Changes apply to your next dictation. Your list is stored on this ${MAC}, and is sent to ${s} with each recording as spelling hints.`,
    };
  }
  if (c) {
    return {
      isCloud: true,
      badge: "Hybrid",
      cardTitle: `Local speech · ${c} cleanup`,
      cardBody: `Your voice never leaves this ${MAC}. Only the finished text is sent to ${c} to be tidied up.` + chats,
      heroTitle: `Your voice stays on this ${MAC}. Only the text goes out.`,
      heroBody:
        `Speech recognition runs entirely on this machine. Your recordings are never uploaded to anyone. You chose to have ${c} clean up the finished transcript, so that text (and your vocabulary list, as spelling hints) is sent to ${c} and the corrected version comes back.` +
        chats +
        " History, notes, snippets and the audio itself never leave. Set cleanup back to on-device" +
        backToLocal +
        ` to make ${APP} fully offline again.`,
      heroKeys: ["On-device speech", `Cloud cleanup (${c})`, ...(a ? [`Cloud assistant (${a})`] : []), "Zero telemetry"],
      micNote: `So ${APP} can hear you. Audio is processed on this ${MAC} and never uploaded, and each recording is kept only here, in your History, for as long as you choose.`,
      vocabNote: `The names and terms ${APP} should always spell your way. Changes apply to your next dictation. Your list stays on this ${MAC}, and is sent to ${c} with the text so it can fix those spellings.`,
    };
  }
  if (a) {
    return {
      ...localSummary(),
      isCloud: true,
      badge: "Hybrid",
      cardTitle: `Local speech · Assistant on ${a}`,
      cardBody: `Your voice never leaves this ${MAC}.` + chats,
      heroTitle: `Your voice stays on this ${MAC}. Only Assistant chats go out.`,
      heroBody: `Speech recognition and cleanup run entirely on this machine, and your recordings are never uploaded to anyone. You chose ${a} for the Assistant, so what you send it and the tasks it works with go to ${a}. A file goes only when you allow it for that message, and your History and notes stay here. There is no telemetry. Switch the Assistant back to this computer to make ${APP} fully offline again.`,
      heroKeys: ["On-device speech", `Cloud assistant (${a})`, "Zero telemetry"],
    };
  }
  return localSummary();
}

/** The provider id after "cloud:" of an enabled assistant's engine text; otherwise "". */
export function assistantCloudProvider(enabled: boolean, engine: string): string {
  return enabled && engine.startsWith("cloud:") ? engine.slice("cloud:".length) : "";
}
