// The rule by which a screen decides whether a command's refusal can be shown to the person as it stands: a short,
// finished sentence without code-like characters or words of the machinery. Anything else is replaced by the
// screen's own sentence for the action.

const CODE_CHARACTERS = /[:{}()[\]<>_=\\/]/;
const MACHINERY_WORDS = /\b(sql|sqlite|database|constraint|panicked|null)\b/i;

export function isPlainSentence(text: string): boolean {
  if (text.length < 4 || text.length > 182) return false;
  if (!/^[A-Z]/.test(text)) return false;
  if (!text.endsWith(".") && !text.endsWith("?")) return false;
  return !CODE_CHARACTERS.test(text) && !MACHINERY_WORDS.test(text);
}

/** The refusal's text when it reads as a plain sentence, else the action's own sentence. */
export function plainSentence(reason: unknown, fallback: string): string {
  const text = typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason ?? "");
  return isPlainSentence(text) ? text : fallback;
}
