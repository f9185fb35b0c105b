// The card kit every card body uses: the chrome (frame, header, close button, countdown bar), the dismiss timer
// that pauses while the card is held, and the hold rule that says when it is held.
import { useEffect, useRef, useState, type FocusEvent, type ReactNode, type Ref } from "react";
import { Icon } from "../icons";
import { DismissBudget, held, holdRecheckIn } from "./cardKitModel";
import "./cardKit.css";

export interface CardChromeProps {
  wide?: boolean;
  compact?: boolean;
  label: string;
  kicker?: boolean;
  sub?: ReactNode;
  onClose: () => void;
  hovered?: boolean;
  timer?: { ms: number; key: number | string };
  dragHeader?: boolean;
  actions?: ReactNode;
  children?: ReactNode;
  cardRef?: Ref<HTMLDivElement>;
  className?: string;
}

export function CardChrome({
  wide,
  compact,
  label,
  kicker,
  sub,
  onClose,
  hovered,
  timer,
  dragHeader,
  actions,
  children,
  cardRef,
  className,
}: CardChromeProps) {
  const classes = ["nc", wide && "nc-wide", compact && "nc-compact", hovered && "nc-hovered", className].filter(Boolean);
  return (
    <div ref={cardRef} role="dialog" aria-label={label} className={classes.join(" ")}>
      {!compact && (
        <div className="nc-head" data-drag-region={dragHeader ? "" : undefined}>
          <span className="nc-mark" aria-hidden="true" />
          <span className={kicker ? "nc-k" : "nc-lbl"}>{label}</span>
          {sub && <span className="nc-sub">{sub}</span>}
          <span className="nc-actions">
            {actions}
            <button type="button" className="nc-close" aria-label="Close" onClick={onClose}>
              <Icon name="x" size={13} />
            </button>
          </span>
        </div>
      )}
      <div className="nc-body">{children}</div>
      {timer && (
        <div className="nc-bar" aria-hidden="true">
          <span key={timer.key} className="nc-bar-run" style={{ animationDuration: `${timer.ms}ms` }} />
        </div>
      )}
    </div>
  );
}

/** Calls `onExpire` once the budget is used up while not held; a new ms or key starts a fresh budget. */
export function useDismissTimer(ms: number | null, key: number, isHeld: boolean, onExpire: () => void) {
  const budget = useRef(new DismissBudget(ms));
  const expire = useRef(onExpire);
  expire.current = onExpire;
  useEffect(() => {
    budget.current = new DismissBudget(ms);
  }, [ms, key]);
  useEffect(() => {
    if (ms === null || key === 0) return;
    const now = performance.now();
    if (isHeld) {
      budget.current.hold(now);
      return;
    }
    budget.current.run(now);
    const timer = window.setTimeout(() => expire.current(), budget.current.remaining(now));
    return () => {
      window.clearTimeout(timer);
      budget.current.hold(performance.now());
    };
  }, [ms, key, isHeld]);
}

function since(on: boolean, at: React.MutableRefObject<number | null>): number | null {
  if (!on) {
    at.current = null;
    return null;
  }
  if (at.current === null) at.current = performance.now();
  return performance.now() - at.current;
}

/** Whether a card is held, with the focus handlers of the card element. */
export function useHoldRule(pointer: boolean, choosing = false, busy = false, plain = false) {
  const [keys, setKeys] = useState(false);
  const [, rerender] = useState(0);
  const choosingAt = useRef<number | null>(null);
  const busyAt = useRef<number | null>(null);
  const choosingFor = since(choosing, choosingAt);
  const busyFor = since(busy, busyAt);
  const recheck = holdRecheckIn(choosingFor, busyFor);
  useEffect(() => {
    if (recheck === null) return;
    const timer = window.setTimeout(() => rerender((n) => n + 1), recheck);
    return () => window.clearTimeout(timer);
  }, [recheck]);
  useEffect(() => {
    const blurred = () => setKeys(false);
    window.addEventListener("blur", blurred);
    return () => window.removeEventListener("blur", blurred);
  }, []);
  const onFocus = (e: FocusEvent<HTMLElement>) => {
    let visible = true;
    try {
      visible = (e.target as Element).matches(":focus-visible");
    } catch {
      visible = true;
    }
    if (visible) setKeys(true);
  };
  const onBlur = (e: FocusEvent<HTMLElement>) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setKeys(false);
  };
  return { held: held({ pointer, keys, choosingFor, busyFor, plain }), onFocus, onBlur };
}
