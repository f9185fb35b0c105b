// A value that a command's answer and a backend event both set. The answer travels on its own connection and can
// reach the window after an event the backend sent later: an answer is as old as its ask, so one asked before the
// latest event is left out and the screen keeps what the event said. Values of one kind held apart (each
// conversation of a list) are keyed, so that news of one leaves the answers about the others standing; a list's
// answer keeps the held entries heard of since it was asked (`keepHeard`).
import { useMemo } from "react";

export interface EventOrder {
  /** An event set the value (of `key`). */
  heard(key?: unknown): void;
  /** Taken as the command is sent: whether its answer is still the newest word on the value (of `key`). */
  ask(key?: unknown): () => boolean;
  /** The moment of a list's ask, for `heardSince`. */
  mark(): number;
  heardSince(key: unknown, mark: number): boolean;
}

export function eventOrder(): EventOrder {
  let clock = 0;
  const heardAt = new Map<unknown, number>();
  const heardSince = (key: unknown, mark: number) => (heardAt.get(key) ?? 0) > mark;
  return {
    heard: (key) => {
      heardAt.set(key, ++clock);
    },
    ask: (key) => {
      const mark = clock;
      return () => !heardSince(key, mark);
    },
    mark: () => clock,
    heardSince,
  };
}

export function useEventOrder(): EventOrder {
  return useMemo(eventOrder, []);
}

/** A list's answer asked at `mark`: its entries, except those heard of since, which stay as held (or absent). */
export function keepHeard<T>(
  answer: readonly T[],
  held: readonly T[],
  keyOf: (entry: T) => unknown,
  order: EventOrder,
  mark: number,
): T[] {
  const fresh = answer.filter((entry) => !order.heardSince(keyOf(entry), mark));
  const heard = held.filter((entry) => order.heardSince(keyOf(entry), mark));
  return [...fresh, ...heard];
}
