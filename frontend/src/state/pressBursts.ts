// Presses of one value sent before the earlier ones are answered are one burst. Each answer tells whether the
// backend took its press; what is stored is then the value before the burst or the last press taken. Once every
// press of a burst is answered and one of them was refused, that stored value is what the screen should show.
export interface Settled<V, M> {
  value: V;
  /** The mark of the burst's last press (when it was sent), for telling news heard since apart. */
  mark: M;
}

export function pressBursts<K, V, M>() {
  const bursts = new Map<K, { stored: V; pending: number; refused: boolean; mark: M }>();
  return {
    /** A press of `key` to `value` is sent while `shown` is shown; its answer is told to the function answered. */
    press(key: K, shown: V, value: V, mark: M): (taken: boolean) => Settled<V, M> | null {
      const burst = bursts.get(key) ?? { stored: shown, pending: 0, refused: false, mark };
      bursts.set(key, burst);
      burst.pending++;
      burst.mark = mark;
      return (taken) => {
        if (taken) burst.stored = value;
        else burst.refused = true;
        if (--burst.pending > 0) return null;
        bursts.delete(key);
        return burst.refused ? { value: burst.stored, mark: burst.mark } : null;
      };
    },
  };
}
