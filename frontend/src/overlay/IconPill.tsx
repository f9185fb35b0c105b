// The floating icon as it is drawn: the resting shape, the open pill of action buttons, the listening pill with
// its level bars and its Stop and Cancel satellites, the waiting count and today's progress ring. The root
// carries the look and the state as data attributes; the stylesheet alone turns them into the drawing, and this
// component only decides which parts exist. Sizes are in icon units ("--ui" at rest, "--ut" when open).
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { Icon } from "../icons";
import { actionIcon, countBadge, paceDash, ringDash, RING_RADIUS, type IconLook, type IconState, type ShownButton } from "./iconModel";
import "./iconPill.css";

export interface IconPillProps {
  look: IconLook | string;
  state: IconState;
  customSrc?: string | null;
  interactive?: boolean;
  buttons?: ShownButton[];
  keepAwakeOn?: boolean;
  hoverAction?: string | null;
  onButtonEnter?: (id: string | null) => void;
  tip?: string;
  ripple?: number;
  count?: number;
  countKey?: number;
  ring?: { fill: number; pace: number | null } | null;
}

function CupMark({ on }: { on: boolean }) {
  return (
    <svg className={on ? "ip-cup on" : "ip-cup"} viewBox="0 0 24 24" aria-hidden="true">
      <path className="ip-cup-fill" d="M6 10h10v4a5 5 0 0 1-5 5h0a5 5 0 0 1-5-5z" />
      <path className="ip-cup-body" d="M5 9h12v5a6 6 0 0 1-6 6h0a6 6 0 0 1-6-6z M17 11h1.5a2.5 2.5 0 0 1 0 5H17" />
      <path className="ip-steam a" d="M9 3.5q1.2 1.5 0 3" />
      <path className="ip-steam b" d="M13 3.5q1.2 1.5 0 3" />
    </svg>
  );
}

function Ring({ fill, pace }: { fill: number; pace: number | null }) {
  const mark = pace === null ? null : paceDash(pace);
  return (
    <svg className="ip-ring" viewBox="0 0 30 30" aria-hidden="true">
      <circle className="ip-ring-track" cx="15" cy="15" r={RING_RADIUS} />
      <circle className="ip-ring-arc" cx="15" cy="15" r={RING_RADIUS} strokeDasharray={ringDash(fill)} />
      {mark && (
        <circle className="ip-ring-pace" cx="15" cy="15" r={RING_RADIUS} strokeDasharray={mark.dasharray} strokeDashoffset={mark.dashoffset} />
      )}
    </svg>
  );
}

export function IconPill({
  look,
  state,
  customSrc = null,
  interactive = false,
  buttons = [],
  keepAwakeOn = false,
  hoverAction = null,
  onButtonEnter,
  tip = "",
  ripple = 0,
  count = 0,
  countKey = 0,
  ring = null,
}: IconPillProps) {
  const badge = countBadge(count);
  // The last non-empty count stays written while it fades out.
  const [shownBadge, setShownBadge] = useState(badge);
  useEffect(() => {
    if (badge) setShownBadge(badge);
  }, [badge]);
  const [ripples, setRipples] = useState<number[]>([]);
  const lastRipple = useRef(ripple);
  useEffect(() => {
    if (ripple === lastRipple.current) return;
    lastRipple.current = ripple;
    setRipples((r) => [...r.slice(-2), ripple]);
  }, [ripple]);

  const mainAction = state === "hold" || state === "free" ? "stop" : "mic";
  const act = (name: string) => (interactive ? { "data-action": name } : {});
  const hasCustom = look === "custom" && Boolean(customSrc);
  const showRing = ring !== null && state === "rest" && look !== "custom";
  const n = Math.max(buttons.length, 1);
  const style = { "--n": n } as CSSProperties;
  return (
    <div
      className="ip"
      data-look={look}
      data-state={state}
      data-count={badge ? "yes" : "no"}
      data-ring={showRing ? "yes" : "no"}
      style={style}
    >
      <div className="ip-hit" data-hit="" aria-hidden="true" />
      {interactive && <div className="ip-extent" data-extent="" aria-hidden="true" />}
      {state === "free" && (
        <button type="button" className="ip-sat ip-stop" aria-label="Stop and type what you said" tabIndex={-1} {...act("stop")}>
          <span className="ip-stop-square" />
        </button>
      )}
      <div className="ip-pill" {...act(mainAction)} role={interactive ? "button" : undefined} aria-label={interactive ? "Dictate" : undefined}>
        {hasCustom && <img className="ip-custom" src={customSrc!} alt="" draggable={false} />}
        <Icon name="mic" size={22} className="ip-mic" />
        <span className="ip-warn" aria-hidden="true" />
        {showRing && ring && (look === "ledge" ? (
          <span className="ip-ledge-bar" style={{ "--fill": ring.fill, "--pace": ring.pace ?? -1 } as CSSProperties}>
            <span className="ip-ledge-fill" />
            {ring.pace !== null && <span className="ip-ledge-tick" />}
          </span>
        ) : (
          <Ring fill={ring.fill} pace={ring.pace} />
        ))}
        <span key={countKey} className={badge ? "ip-count in" : "ip-count"} aria-hidden="true">
          {shownBadge}
        </span>
        <div className="ip-buttons">
          {buttons.map((b) => (
            <button
              key={b.id}
              type="button"
              tabIndex={-1}
              className={["ip-btn", b.id === "mic" && "mic", b.id === hoverAction && "hot"].filter(Boolean).join(" ")}
              aria-label={b.label}
              onPointerEnter={() => onButtonEnter?.(b.id)}
              onPointerLeave={() => onButtonEnter?.(null)}
              {...act(b.id)}
            >
              {b.id === "keepawake" ? <CupMark on={keepAwakeOn} /> : <Icon name={actionIcon(b.id)} size={17} />}
            </button>
          ))}
        </div>
        <div className="ip-bars" aria-hidden="true">
          {[0, 1, 2, 3, 4, 5].map((i) => (
            <span key={i} className="ip-bar" style={{ "--i": i } as CSSProperties} />
          ))}
        </div>
      </div>
      {state === "free" && (
        <button type="button" className="ip-sat ip-cancel" aria-label="Cancel and throw this away" tabIndex={-1} {...act("cancel")}>
          <Icon name="x" size={11} />
        </button>
      )}
      {state === "hover" && <div className={tip ? "ip-tip" : "ip-tip empty"}>{tip}</div>}
      {ripples.map((r) => (
        <span key={r} className="ip-ripple" aria-hidden="true" onAnimationEnd={() => setRipples((all) => all.filter((x) => x !== r))} />
      ))}
    </div>
  );
}
