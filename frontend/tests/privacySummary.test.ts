import { describe, expect, it } from "vitest";
import { assistantCloudProvider, privacySummary } from "../src/privacy/privacySummary";

describe("privacySummary", () => {
  it.each([
    {
      case: "local",
      args: ["whisper", "", ""],
      want: {
        isCloud: false,
        badge: "Local",
        cardTitle: "Running on this PC",
        cardBody: "Speech and cleanup happen here. Nothing is uploaded, ever.",
        heroTitle: "Everything runs on your PC. Nothing ever leaves this device.",
        heroKeys: ["On-device speech", "On-device brain", "Zero telemetry"],
        micNote:
          "So Voxmere can hear you. Audio is processed on this PC, and each recording is kept only here, in your History, for as long as you choose.",
        vocabNote:
          "The names and terms Voxmere should always spell your way. Changes apply to your next dictation, and nothing leaves your PC.",
      },
    },
    {
      case: "cloud speech with a cloud assistant and local cleanup",
      args: ["groq", "", "anthropic"],
      want: {
        isCloud: true,
        badge: "Cloud",
        cardTitle: "Using Groq (cloud)",
        cardBody:
          "Recordings are sent to Groq to be transcribed. The Assistant's chats and your tasks go to Claude. History, notes and snippets stay on this PC.",
        heroTitle: "Your speech goes to Groq. The Assistant runs on Claude.",
        heroBody:
          "You turned on cloud transcription, so each recording is uploaded to Groq and transcribed there. The Assistant's chats and your tasks go to Claude. Your history, vocabulary, snippets and notes are still stored only on this PC, there is still no account, and there is still no telemetry. Switch the speech engine back to Built-in and the Assistant back to this computer to make Voxmere fully offline again.",
        heroKeys: ["Cloud speech (Groq)", "On-device cleanup", "Cloud assistant (Claude)", "Zero telemetry"],
        micNote:
          "So Voxmere can hear you. Each recording is sent to Groq to be transcribed, and kept on this PC in your History for as long as you choose.",
        vocabNote:
          "The names and terms Voxmere should always spell your way. Changes apply to your next dictation. Your list is stored on this PC, and is sent to Groq with each recording as spelling hints.",
      },
    },
    {
      case: "cloud speech with cloud cleanup",
      args: ["groq", "openai", ""],
      want: {
        badge: "Cloud",
        cardBody:
          "Recordings are sent to Groq to be transcribed. Cleanup runs on OpenAI. History, notes and snippets stay on this PC.",
        heroTitle: "Your speech goes to Groq. Everything else stays here.",
        heroKeys: ["Cloud speech (Groq)", "Cloud cleanup (OpenAI)", "Zero telemetry"],
      },
    },
    {
      case: "cloud cleanup with a cloud assistant",
      args: ["whisper", "openai", "xai"],
      want: {
        isCloud: true,
        badge: "Hybrid",
        cardTitle: "Local speech · OpenAI cleanup",
        cardBody:
          "Your voice never leaves this PC. Only the finished text is sent to OpenAI to be tidied up. The Assistant's chats and your tasks go to xAI (Grok).",
        heroTitle: "Your voice stays on this PC. Only the text goes out.",
        heroBody:
          "Speech recognition runs entirely on this machine. Your recordings are never uploaded to anyone. You chose to have OpenAI clean up the finished transcript, so that text (and your vocabulary list, as spelling hints) is sent to OpenAI and the corrected version comes back. The Assistant's chats and your tasks go to xAI (Grok). History, notes, snippets and the audio itself never leave. Set cleanup back to on-device and the Assistant back to this computer to make Voxmere fully offline again.",
        heroKeys: ["On-device speech", "Cloud cleanup (OpenAI)", "Cloud assistant (xAI (Grok))", "Zero telemetry"],
        micNote:
          "So Voxmere can hear you. Audio is processed on this PC and never uploaded, and each recording is kept only here, in your History, for as long as you choose.",
        vocabNote:
          "The names and terms Voxmere should always spell your way. Changes apply to your next dictation. Your list stays on this PC, and is sent to OpenAI with the text so it can fix those spellings.",
      },
    },
    {
      case: "cloud assistant only",
      args: ["whisper", "", "anthropic"],
      want: {
        isCloud: true,
        badge: "Hybrid",
        cardTitle: "Local speech · Assistant on Claude",
        cardBody: "Your voice never leaves this PC. The Assistant's chats and your tasks go to Claude.",
        heroTitle: "Your voice stays on this PC. Only Assistant chats go out.",
        heroBody:
          "Speech recognition and cleanup run entirely on this machine, and your recordings are never uploaded to anyone. You chose Claude for the Assistant, so what you send it and the tasks it works with go to Claude. A file goes only when you allow it for that message, and your History and notes stay here. There is no telemetry. Switch the Assistant back to this computer to make Voxmere fully offline again.",
        heroKeys: ["On-device speech", "Cloud assistant (Claude)", "Zero telemetry"],
        micNote:
          "So Voxmere can hear you. Audio is processed on this PC, and each recording is kept only here, in your History, for as long as you choose.",
        vocabNote:
          "The names and terms Voxmere should always spell your way. Changes apply to your next dictation, and nothing leaves your PC.",
      },
    },
    // Ids that name no usable provider count as none.
    { case: "an unavailable speech provider is built-in", args: ["openai", "", ""], want: { badge: "Local" } },
    { case: "unknown ids are none", args: ["nope", "nope", "nope"], want: { badge: "Local", isCloud: false } },
  ])("$case", ({ args, want }) => {
    const [speech, cleanup, assistant] = args as [string, string, string];
    expect(privacySummary(speech, cleanup, assistant)).toMatchObject(want);
  });
});

describe("assistantCloudProvider", () => {
  it.each([
    [true, "cloud:anthropic", "anthropic"],
    [false, "cloud:anthropic", ""], // a switched-off assistant sends nothing
    [true, "local", ""],
    [true, "", ""],
  ])("enabled %s, engine %j gives %j", (enabled, engine, want) => {
    expect(assistantCloudProvider(enabled, engine)).toBe(want);
  });
});
