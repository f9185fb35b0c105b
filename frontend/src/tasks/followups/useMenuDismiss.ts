// The Later menus of the follow-up lists: while one is open, Escape closes it and gives the focus back to the
// button that opened it, and a press anywhere outside its wrapper closes it.
import { useEffect, useRef, type RefObject } from "react";

export function useMenuDismiss(open: boolean, close: () => void, wrap: RefObject<HTMLElement | null>): void {
  const closeNow = useRef(close);
  closeNow.current = close;
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!wrap.current?.contains(event.target as Node)) closeNow.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const opener = wrap.current?.querySelector<HTMLElement>('[aria-expanded="true"]');
      closeNow.current();
      opener?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, wrap]);
}
