// The tasks page's notice line: one short text with an optional Undo. A new notice replaces the one shown (and its
// timer); a notice clears itself six seconds after it was shown, and at once when its Undo is pressed.
import { useEffect, useRef } from "react";
import { Button } from "../../kit";

export const NOTICE_SHOWN_MS = 6000;

export interface Notice {
  text: string;
  undo?: () => void;
}

export interface NoticeLineProps {
  /** The notice shown; each new object is a new notice with its own six seconds. */
  notice: Notice | null;
  onClear(): void;
}

export function NoticeLine({ notice, onClear }: NoticeLineProps) {
  const clear = useRef(onClear);
  clear.current = onClear;
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => clear.current(), NOTICE_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [notice]);
  if (!notice) return null;
  return (
    <div className="tk-notice" role="status">
      <span>{notice.text}</span>
      {notice.undo && (
        <Button
          size="sm"
          variant="quiet"
          onClick={() => {
            notice.undo?.();
            clear.current();
          }}
        >
          Undo
        </Button>
      )}
    </div>
  );
}
