// The payload of "model-error": the id as asked and the sentence (an older bare sentence is read as well).
export interface ModelError {
  id: string;
  message: string;
}

export function modelErrorOf(payload: ModelError | string | null | undefined): { id: string | null; message: string } {
  if (payload && typeof payload === "object" && typeof payload.message === "string")
    return { id: typeof payload.id === "string" ? payload.id : null, message: payload.message };
  return { id: null, message: String(payload ?? "") };
}
