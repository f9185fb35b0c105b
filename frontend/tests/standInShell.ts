// A stand-in desktop shell for the jsdom tests: commands answer from a table (a command without an answer refuses
// with the sentence of a command not in this build), every call is recorded, and the test sends the events.
export type Answer = (args: Record<string, unknown>) => unknown;
type Handler = (e: { event: string; payload: unknown }) => void;

export interface StandInShell {
  answers: Record<string, Answer>;
  calls: { name: string; args: unknown }[];
  /** Hands the event to every current listener at once. */
  send(event: string, payload?: unknown): void;
}

/** Puts a fresh stand-in shell on the window; the test removes it with `delete window.__voxmereShell`. */
export function installStandInShell(): StandInShell {
  const listeners = new Map<string, Set<Handler>>();
  const shell: StandInShell = {
    answers: {},
    calls: [],
    send: (event, payload = null) => listeners.get(event)?.forEach((handler) => handler({ event, payload })),
  };
  window.__voxmereShell = {
    invoke: async (name, args) => {
      shell.calls.push({ name, args });
      const answer = shell.answers[name];
      if (!answer) throw `${name} is not available in this build yet.`;
      return answer(args as Record<string, unknown>);
    },
    listen: async (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
  };
  return shell;
}
