// Subscribes a component to one backend event for as long as it is mounted. The latest handler is used, and an
// unmount that comes before the subscription settles still unsubscribes once it does.
import { useEffect, useRef } from "react";
import { listen, type ShellEvent } from "../transport";

export function useBackendEvent<T = unknown>(event: string, handler: (payload: T, e: ShellEvent<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const pending = listen<T>(event, (e) => latest.current(e.payload, e));
    return () => {
      pending.then((stop) => stop(), () => {});
    };
  }, [event]);
}
