// The page of the floating icon window: draws the icon with IconPill, follows the dictation through its events,
// reports the icon's clickable area and visible extent to the backend, saves the window's place after a drag,
// and turns clicks on the icon's parts into commands. The window is larger than the icon; the backend's pointer
// poll lets clicks through everywhere but near the hit area.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type PointerEvent } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { useEventOrder } from "../frame/useEventOrder";
import { moveWindow, readWindowPosition } from "../state/shellOperations";
import { invoke, listen } from "../transport";
import { IconPill } from "./IconPill";
import {
  draggedTo,
  iconTip,
  phaseAfter,
  phaseOnReturn,
  progressMode,
  ringFill,
  stillGoing,
  visualState,
  type Phase,
  type ShownButton,
} from "./iconModel";
import { useIconProgress } from "./useIconProgress";

export const SAVE_POSITION_AFTER_MS = 400;

interface OverlayPayload {
  shown?: ShownButton[];
  scale?: number;
  tray_scale?: number;
  look?: string;
  progress?: string;
  opacity?: number;
  cluster_width?: number;
  custom?: { rev?: number };
}

interface KeepAwake {
  active?: boolean;
  label?: string;
  short_label?: string;
  badge?: string;
}

const PHASE_EVENTS = [
  "dictation-start",
  "dictation-hands-free",
  "dictation-cancelled",
  "dictation-stop",
  "transcribing",
  "correcting",
  "inserted",
  "corrected",
  "transcript-error",
  "insert-error",
  "recording-error",
] as const;

/** The command of a click on one of the icon's parts; a refusal rejects with the backend's sentence. */
function run(action: string, keepAwake: KeepAwake | null, defaultMinutes: number): Promise<unknown> | undefined {
  switch (action) {
    case "mic":
    case "stop":
      return invoke("toggle_dictation_click");
    case "cancel":
      return invoke("cancel_dictation");
    case "scratchpad":
      return invoke("open_scratchpad");
    case "prompts":
      return invoke("open_prompt_palette");
    case "addtask":
      return invoke("toggle_task_add");
    case "assistant":
      return invoke("toggle_assistant_card");
    case "keepawake":
      // Settings may have changed the length since the icon read it, which no event tells: it is read again here.
      return keepAwake?.active
        ? invoke("clear_keep_awake")
        : invoke<{ default_minutes?: number }>("get_keep_awake_settings")
            .then((settings) => settings?.default_minutes ?? defaultMinutes, () => defaultMinutes)
            .then((minutes) => invoke("set_keep_awake", { minutes }));
  }
}

function usePhaseEvents() {
  const [phase, setPhase] = useState<Phase>("idle");
  const [handsFree, setHandsFree] = useState(false);
  const [ripple, setRipple] = useState(0);
  const phaseRef = useRef<Phase>("idle");
  const timer = useRef<number | null>(null);
  const cancelReturn = () => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
  };
  const take = (event: string) => {
    const step = phaseAfter(phaseRef.current, event);
    if (!step) return;
    if (step.cancelReturn) cancelReturn();
    if (step.handsFree !== undefined) setHandsFree(step.handsFree);
    if (step.ripple) setRipple((r) => r + 1);
    phaseRef.current = step.phase;
    setPhase(step.phase);
    if (step.returnAfter !== undefined) {
      cancelReturn();
      timer.current = window.setTimeout(() => {
        timer.current = null;
        phaseRef.current = phaseOnReturn(phaseRef.current);
        setPhase(phaseRef.current);
      }, step.returnAfter);
    }
  };
  const latest = useRef(take);
  latest.current = take;
  useEffect(() => {
    const stops = PHASE_EVENTS.map((name) => listen(name, () => latest.current(name)));
    return () => {
      cancelReturn();
      for (const stop of stops) stop.then((s) => s(), () => {});
    };
  }, []);
  return { phase, handsFree, ripple };
}

// Reads a value once its changes are heard: a change made while the read is on its way then comes as an event,
// never lost between the read and the subscription.
function useReadOnceHeard<T>(event: string, onEvent: (payload: T) => void, read: () => void) {
  const handlers = useRef({ onEvent, read });
  handlers.current = { onEvent, read };
  useEffect(() => {
    let gone = false;
    const readNow = () => {
      if (!gone) handlers.current.read();
    };
    const subscribed = listen<T>(event, (e) => handlers.current.onEvent(e.payload));
    subscribed.then(readNow, readNow);
    return () => {
      gone = true;
      subscribed.then((stop) => stop(), () => {});
    };
  }, [event]);
}

export function IconWindowPage() {
  const [payload, setPayload] = useState<OverlayPayload | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [customSrc, setCustomSrc] = useState<string | null>(null);
  const [hovering, setHovering] = useState(false);
  const hoveringRef = useRef(false);
  const [hovered, setHovered] = useState<string | null>(null);
  const [cardUp, setCardUp] = useState(false);
  const [keepAwake, setKeepAwake] = useState<KeepAwake | null>(null);
  const [awakeDefaults, setAwakeDefaults] = useState<{ minutes: number; short: string } | null>(null);
  // A pressed button's refusal, told in the tip until the pointer leaves the icon or another part is pressed.
  const [refusal, setRefusal] = useState<string | null>(null);
  const { phase, handsFree, ripple } = usePhaseEvents();
  const mode = progressMode(payload?.progress);
  const { tasksOn, waiting, bump, progress, pace, fullScreen } = useIconProgress(mode);
  const rootRef = useRef<HTMLDivElement>(null);

  const loadDefaults = useCallback(() => {
    invoke<{ default_minutes?: number; default_short?: string }>("get_keep_awake_settings").then(
      (s) => {
        const next = { minutes: s?.default_minutes ?? 120, short: s?.default_short ?? "" };
        setAwakeDefaults((held) => (held && held.minutes === next.minutes && held.short === next.short ? held : next));
      },
      () => {},
    );
  }, []);
  const actionsOrder = useEventOrder();
  const awakeOrder = useEventOrder();
  useReadOnceHeard<OverlayPayload>(
    "overlay-actions",
    (next) => {
      actionsOrder.heard();
      setPayload(next);
      setHovered(null);
    },
    () => {
      const newestActions = actionsOrder.ask();
      invoke<OverlayPayload>("get_overlay_actions")
        .then((read) => newestActions() && setPayload(read), () => {})
        .finally(() => setLoaded(true));
    },
  );
  useReadOnceHeard<KeepAwake>(
    "keep-awake",
    (status) => {
      awakeOrder.heard();
      setKeepAwake(status);
      loadDefaults();
    },
    () => {
      const newestAwake = awakeOrder.ask();
      invoke<KeepAwake>("get_keep_awake").then((read) => newestAwake() && setKeepAwake(read), () => {});
    },
  );
  useEffect(() => loadDefaults(), [loadDefaults]);

  useBackendEvent<boolean>("overlay-hover", (on) => {
    // As the pointer comes: the keep awake button's tip names the length Settings holds now.
    if (on === true && !hoveringRef.current) loadDefaults();
    hoveringRef.current = on === true;
    setHovering(on === true);
    if (on !== true) {
      setHovered(null);
      setRefusal(null);
    }
  });
  useBackendEvent<boolean>("overlay-card", (on) => setCardUp(on === true));
  useBackendEvent("dictation-start", () => setHovered(null));

  const look = payload?.look ?? "inspect";
  const rev = payload?.custom?.rev;
  useEffect(() => {
    if (look !== "custom") return;
    let current = true;
    invoke<string | null>("get_overlay_custom_icon").then((url) => current && setCustomSrc(url), () => {});
    return () => {
      current = false;
    };
  }, [look, rev]);

  const state = visualState(phase, handsFree, hovering);
  const count = tasksOn && !fullScreen ? waiting : 0;
  const ringOn = mode !== "off" && tasksOn;
  const ring =
    ringOn && !fullScreen && progress && stillGoing(progress.done, progress.total)
      ? { fill: ringFill(progress.done, progress.total), pace: mode === "pace" ? pace : null }
      : null;
  const shown = (payload?.shown ?? []).map((b) =>
    b.id === "keepawake" && keepAwake?.active && keepAwake.label ? { ...b, label: keepAwake.label } : b,
  );
  const tip = refusal ?? iconTip({
    hoveredAction: hovered,
    ringOn,
    progress,
    tasksOn,
    waiting,
    keepAwake,
    keepAwakeDefaultShort: awakeDefaults?.short ?? "",
    shown,
  });

  // ---- Reports: the hit area after every relevant render, the mark when it changed ----
  useLayoutEffect(() => {
    const hit = rootRef.current?.querySelector("[data-hit]");
    if (!hit) return;
    const box = hit.getBoundingClientRect();
    invoke("set_overlay_hit_area", {
      x: Math.round(box.left),
      y: Math.round(box.top),
      w: Math.round(box.width),
      h: Math.round(box.height),
    }).catch(() => {});
  }, [phase, hovering, handsFree, payload]);
  const lastMark = useRef<string>("");
  useLayoutEffect(() => {
    const extent = rootRef.current?.querySelector("[data-extent]");
    if (!extent) return;
    const box = extent.getBoundingClientRect();
    if (!(box.height > 0)) return;
    const top = Math.round(box.top * 100) / 100;
    const bottom = Math.round(box.bottom * 100) / 100;
    const key = `${top}:${bottom}`;
    if (key === lastMark.current) return;
    lastMark.current = key;
    invoke("set_overlay_mark", { top, bottom }).catch(() => {});
  }, [payload, state === "warn", count > 0, loaded]);

  // ---- The window's place ----
  const place = useRef<{ x: number; y: number } | null>(null);
  const saveTimer = useRef<number | null>(null);
  const moved = useCallback((at: { x: number; y: number }) => {
    place.current = at;
    if (saveTimer.current !== null) window.clearTimeout(saveTimer.current);
    saveTimer.current = window.setTimeout(() => {
      saveTimer.current = null;
      invoke("save_overlay_position", at).catch(() => {});
    }, SAVE_POSITION_AFTER_MS);
  }, []);
  useEffect(() => {
    readWindowPosition().then((at) => at && (place.current = at));
    return () => {
      if (saveTimer.current !== null) window.clearTimeout(saveTimer.current);
    };
  }, []);
  useBackendEvent<{ x: number; y: number }>("window-moved", (at) => at && moved(at));

  // ---- Press, drag and click ----
  const press = useRef<{ x: number; y: number; origin: { x: number; y: number } | null; dragging: boolean } | null>(null);
  const frame = useRef<number | null>(null);
  const pendingMove = useRef<{ x: number; y: number } | null>(null);
  const flushMove = () => {
    frame.current = null;
    const to = pendingMove.current;
    pendingMove.current = null;
    if (to) {
      moveWindow(to);
      moved(to);
    }
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    press.current = { x: e.screenX, y: e.screenY, origin: place.current, dragging: false };
    invoke("set_overlay_dragging", { on: true }).catch(() => {});
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const p = press.current;
    if (!p || !p.origin || e.buttons === 0) return;
    const to = draggedTo(p.origin, e.screenX - p.x, e.screenY - p.y, window.devicePixelRatio, p.dragging);
    if (!to) return;
    p.dragging = true;
    pendingMove.current = to;
    if (frame.current === null) frame.current = window.requestAnimationFrame(flushMove);
  };
  const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
    const p = press.current;
    press.current = null;
    invoke("set_overlay_dragging", { on: false }).catch(() => {});
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    if (frame.current !== null) {
      window.cancelAnimationFrame(frame.current);
      flushMove();
    }
    if (!p || p.dragging) return;
    const under = document.elementFromPoint(e.clientX, e.clientY) ?? (e.target as Element);
    const action = under?.closest("[data-action]")?.getAttribute("data-action");
    if (!action) return;
    setRefusal(null);
    run(action, keepAwake, awakeDefaults?.minutes ?? 120)?.catch((reason) => setRefusal(String(reason)));
  };
  const onPointerCancel = () => {
    press.current = null;
    invoke("set_overlay_dragging", { on: false }).catch(() => {});
  };

  const scale = payload?.scale ?? 1;
  const tray = payload?.tray_scale ?? 1;
  const k = Math.max(scale, tray, 1);
  const rootStyle = {
    "--ui": `${scale}px`,
    "--ut": `${tray}px`,
    "--k": `${k}px`,
    ...(payload ? { "--rest-a": payload.opacity ?? 0.7 } : {}),
  } as CSSProperties;
  const clusterStyle = { "--cluster-w": `${payload?.cluster_width ?? 38}px` } as CSSProperties;
  const keepAwakeShown = shown.some((b) => b.id === "keepawake");
  const rootClass = ["overlay-root", !loaded && "waiting", cardUp && "card-up"].filter(Boolean).join(" ");
  const clusterClass = [
    "cluster",
    `phase-${phase}`,
    hovering && "hovering",
    keepAwake?.active && "ka-on",
    count > 0 && "has-count",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <div ref={rootRef} className={rootClass} style={rootStyle} data-window="overlay">
      <div
        className={clusterClass}
        data-look={look}
        style={clusterStyle}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel}
      >
        <IconPill
          look={look}
          state={state}
          customSrc={customSrc}
          interactive
          buttons={shown}
          keepAwakeOn={keepAwake?.active === true}
          hoverAction={hovered}
          onButtonEnter={setHovered}
          tip={tip}
          ripple={ripple}
          count={count}
          countKey={bump}
          ring={ring}
        />
        {phase === "idle" && keepAwake?.badge && keepAwakeShown && (
          <span className="ka-badge" aria-label={keepAwake.label}>
            {keepAwake.badge}
          </span>
        )}
      </div>
    </div>
  );
}
