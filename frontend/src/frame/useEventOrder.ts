// A value that a command's answer and a backend event both set. The answer travels on its own connection and can
// reach the window after an event the backend sent later: an answer is as old as its ask, so one asked before the
// latest event is left out and the screen keeps what the event said.
import { useMemo, useRef } from "react";

export interface EventOrder {
  /** An event set the value. */
  heard(): void;
  /** Taken as the command is sent: whether its answer is still the newest word on the value. */
  ask(): () => boolean;
}

export function useEventOrder(): EventOrder {
  const heard = useRef(0);
  return useMemo(
    () => ({
      heard: () => {
        heard.current += 1;
      },
      ask: () => {
        const at = heard.current;
        return () => heard.current === at;
      },
    }),
    [],
  );
}
