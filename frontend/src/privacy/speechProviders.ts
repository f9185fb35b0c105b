// The catalogue of cloud providers that speech, clean-up and the assistant can be handed to. Only the ones marked
// available can transcribe speech; the others serve clean-up and the assistant.
export interface SpeechProvider {
  id: string;
  name: string;
  available: boolean;
}

export const speechProviders: readonly SpeechProvider[] = [
  { id: "groq", name: "Groq", available: true },
  { id: "xai", name: "xAI (Grok)", available: false },
  { id: "openai", name: "OpenAI", available: false },
  { id: "anthropic", name: "Claude", available: false },
  { id: "google", name: "Google Cloud", available: false },
];
