// Kept pages: mounted the first time they are shown, then only hidden while another page is current, so their
// state and scroll survive navigation. Pages inside ask `usePageVisible` to pause work while hidden and
// `usePageShown` to refresh when the person comes back.
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react";

const VisibleContext = createContext(true);

export function PageKeep({ show, children }: { show: boolean; children: ReactNode }) {
  const [everShown, setEverShown] = useState(show);
  if (show && !everShown) setEverShown(true);
  if (!everShown && !show) return null;
  return (
    <div className="page-keep" hidden={!show}>
      <VisibleContext.Provider value={show}>{children}</VisibleContext.Provider>
    </div>
  );
}

/** Whether the enclosing kept page is shown; true outside any kept page. */
export function usePageVisible(): boolean {
  return useContext(VisibleContext);
}

/** Calls the latest callback each time the enclosing kept page goes from hidden to shown (not on first mount). */
export function usePageShown(callback: () => void): void {
  const visible = usePageVisible();
  const latest = useRef(callback);
  latest.current = callback;
  const wasVisible = useRef(visible);
  useEffect(() => {
    if (visible && !wasVisible.current) latest.current();
    wasVisible.current = visible;
  }, [visible]);
}
