// The reading of a typed task line by the date reader, shared by every field that takes one (the quick-add window,
// the tasks page's add form): the line is read once it rests for a moment, so its chips show what was understood,
// and an add asks for the reading of the line as it stands, reading it then when the last one is of other words.
import { useCallback, useEffect, useState } from "react";
import { taskApi } from "../taskApi";
import type { WhenAnswer } from "./answer";

/** How long the line rests before it is read. */
export const READ_DELAY_MS = 150;

export interface LineReading {
  line: string;
  /** Null when the reader could not answer: the words are then the title, without a day. */
  answer: WhenAnswer | null;
}

export function readLine(line: string): Promise<WhenAnswer | null> {
  return taskApi.parseWhen(line).then(
    (answer) => answer as unknown as WhenAnswer,
    () => null,
  );
}

export function useLineReading(line: string, paused = false) {
  const [reading, setReading] = useState<LineReading | null>(null);
  useEffect(() => {
    // An emptied field (after an add, say) shows nothing of the line it held.
    if (!line) setReading(null);
    if (paused || !line) return;
    let current = true;
    const timer = window.setTimeout(() => {
      void readLine(line).then((answer) => current && setReading({ line, answer }));
    }, READ_DELAY_MS);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [line, paused]);
  /** The answer for `words`: the latest reading when it is of them, else a fresh one (none for no words). */
  const answerFor = useCallback(
    async (words: string): Promise<WhenAnswer | null> => {
      if (reading && reading.line === words) return reading.answer;
      return words ? readLine(words) : null;
    },
    [reading],
  );
  const forget = useCallback(() => setReading(null), []);
  return { reading, answerFor, forget };
}
