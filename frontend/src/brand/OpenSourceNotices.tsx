// Stand-in until the open-source notices dialog lands: a modal that names the notices file and closes on its
// button or Escape, with the same onClose contract.
import { useEffect } from "react";

export function OpenSourceNotices({ onClose }: { onClose(): void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="osl-scrim" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="osl-panel" role="dialog" aria-modal="true" aria-label="Open-source licenses">
        <p>The notices of every component are in the file THIRD-PARTY-NOTICES.md inside the app.</p>
        <button type="button" className="osl-close" onClick={onClose} autoFocus>
          Close
        </button>
      </div>
    </div>
  );
}
