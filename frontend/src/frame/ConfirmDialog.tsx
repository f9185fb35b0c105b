// The confirmation dialog the frame asks with (Offline Lock): a modal over the window with a title, one
// paragraph and two buttons. Escape or a click on the scrim cancels; the safe button (Cancel) takes the focus, and
// Tab stays within the panel.
import { useEffect, useId, useRef } from "react";
import { Button, Icon, keepTabInside } from "../kit";

export interface ConfirmDialogProps {
  kind?: "warning" | "info";
  title: string;
  text: string;
  confirmLabel: string;
  cancelLabel: string;
  onConfirm(): void;
  onCancel(): void;
}

export function ConfirmDialog({ kind = "warning", title, text, confirmLabel, cancelLabel, onConfirm, onCancel }: ConfirmDialogProps) {
  const titleId = useId();
  const textId = useId();
  const cancelButton = useRef<HTMLButtonElement>(null);
  const latestCancel = useRef(onCancel);
  latestCancel.current = onCancel;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    cancelButton.current?.focus();
    // Bubbling phase at the document, so a popover over the dialog takes Escape first.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      latestCancel.current();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      before?.focus?.();
    };
  }, []);

  return (
    <div className="confirm-scrim" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div
        className={`confirm-panel confirm-${kind}`}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={textId}
        onKeyDown={keepTabInside}
      >
        <div className="confirm-mark" aria-hidden="true">
          <Icon name={kind === "info" ? "info" : "warning"} size={18} />
        </div>
        <h2 className="confirm-title" id={titleId}>
          {title}
        </h2>
        <p className="confirm-text" id={textId}>
          {text}
        </p>
        <div className="confirm-actions">
          <Button ref={cancelButton} onClick={onCancel}>
            {cancelLabel}
          </Button>
          <Button variant="primary" onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}
