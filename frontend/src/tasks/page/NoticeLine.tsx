// One notice of the tasks page with an optional Undo: a new notice replaces the old one, and each clears itself
// 6 seconds after it was shown.
import { useEffect, useState } from "react";
import { Button } from "../../kit";

export const NOTICE_SHOWN_MS = 6000;

export interface Notice {
  text: string;
  undo?: () => void;
}

/** The page's notice and its setter; every notice set is a new one, so the same text shown twice restarts its time. */
export function useNotice(): [Notice | null, (notice: Notice | null) => void] {
  const [shown, setShown] = useState<{ notice: Notice; n: number } | null>(null);
  useEffect(() => {
    if (!shown) return;
    const timer = window.setTimeout(() => setShown(null), NOTICE_SHOWN_MS);
    return () => window.clearTimeout(timer);
  }, [shown]);
  const set = (notice: Notice | null) => setShown(notice ? { notice, n: Math.random() } : null);
  return [shown?.notice ?? null, set];
}

export function NoticeLine({ notice, onDone }: { notice: Notice | null; onDone: () => void }) {
  if (!notice) return <div className="vx-notice-line" role="status" aria-live="polite" />;
  return (
    <div className="vx-notice-line is-shown" role="status" aria-live="polite">
      <span>{notice.text}</span>
      {notice.undo && (
        <Button
          size="sm"
          variant="quiet"
          onClick={() => {
            onDone();
            notice.undo?.();
          }}
        >
          Undo
        </Button>
      )}
    </div>
  );
}
