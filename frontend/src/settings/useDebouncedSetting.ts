// A slider's value that commits late: "pause" sends only the last value of a drag, 160 ms after it stops; "live"
// sends the latest value at most every 50 ms. Only the latest commit's answer counts; a failed latest commit puts
// the slider back to the confirmed value.
import { useCallback, useEffect, useRef, useState } from "react";

export const PAUSE_MS = 160;
export const LIVE_MS = 50;

export function useDebouncedSetting<T, R>(
  value: T,
  commit: (value: T) => Promise<R>,
  onResult: (result: R) => void,
  onError: (sentence: string) => void,
  mode: "pause" | "live" = "pause",
) {
  const [shown, setShown] = useState(value);
  const [pending, setPending] = useState(false);
  const latest = useRef(value);
  const sequence = useRef(0);
  const timer = useRef<number | null>(null);
  const handlers = useRef({ commit, onResult, onError, value });
  handlers.current = { commit, onResult, onError, value };

  useEffect(() => {
    if (!pending) setShown(value);
  }, [value, pending]);

  const fire = useCallback(() => {
    timer.current = null;
    const mine = ++sequence.current;
    handlers.current.commit(latest.current).then(
      (result) => {
        if (mine !== sequence.current) return;
        setPending(false);
        handlers.current.onResult(result);
      },
      (reason) => {
        if (mine !== sequence.current) return;
        setPending(false);
        setShown(handlers.current.value);
        handlers.current.onError(String(reason));
      },
    );
  }, []);

  const change = useCallback(
    (next: T) => {
      setShown(next);
      handlers.current.onError("");
      setPending(true);
      latest.current = next;
      if (mode === "pause") {
        if (timer.current !== null) window.clearTimeout(timer.current);
        timer.current = window.setTimeout(fire, PAUSE_MS);
      } else if (timer.current === null) {
        timer.current = window.setTimeout(fire, LIVE_MS);
      }
    },
    [mode, fire],
  );

  const cancel = useCallback(() => {
    setPending(false);
    sequence.current += 1;
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
  }, []);

  useEffect(
    () => () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
    },
    [],
  );
  return { value: shown, change, cancel };
}
