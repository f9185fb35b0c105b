// Settings → Floating icon: the icon's look or the person's own picture, its two sizes, its resting opacity and
// its progress mode (IconLookPanel), and which buttons it offers in which order (IconButtonsPanel). Both cards
// work on one overlay payload; every command answers with a fresh one, which replaces it, and every window's change
// comes as "overlay-actions", after which the answers to changes sent before it are left out.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type Dispatch, type SetStateAction } from "react";
import { Button, SectionCard, SegmentedControl, SettingRow, Slider, Toggle } from "../kit";
import { Icon } from "../icons";
import { IconPill } from "../overlay/IconPill";
import type { IconState, ShownButton } from "../overlay/iconModel";
import { clockRange } from "../state/clock";
import { chooseOpenFile } from "../state/shellOperations";
import { invoke } from "../transport";
import { useBackendEvent } from "../frame/useBackendEvent";
import { useEventOrder } from "../frame/useEventOrder";
import { useDebouncedSetting } from "./useDebouncedSetting";
import "./floatingIcon.css";

export interface CatalogueEntry {
  id: string;
  label: string;
  hint: string;
  fixed: boolean;
  on: boolean;
  available: boolean;
}

export interface OverlayPayload {
  catalogue: CatalogueEntry[];
  shown: ShownButton[];
  cluster_width: number;
  scale: number;
  tray_scale: number;
  scale_min: number;
  scale_max: number;
  scale_recommended_min: number;
  opacity: number;
  opacity_min: number;
  opacity_max: number;
  progress: string;
  progress_modes: { id: string; label: string }[];
  tasks_on: boolean;
  look: string;
  looks: { id: string; label: string; hint: string }[];
  custom: { present: boolean; ext: string; rev: number };
  look_is_default: boolean;
  is_default: boolean;
}

type SetPayload = Dispatch<SetStateAction<OverlayPayload | null>>;
/** Runs a change: resolves with its answer, or null when a newer payload was heard while it ran. */
type Send = (run: () => Promise<OverlayPayload>) => Promise<OverlayPayload | null>;

interface PanelProps {
  payload: OverlayPayload;
  setPayload: SetPayload;
  send: Send;
}

export const percent = (v: number) => Math.round(v * 100);

/** The catalogue after moving an available row up (−1) or down (+1): it trades places with its available neighbour. */
export function movedCatalogue(catalogue: CatalogueEntry[], id: string, direction: -1 | 1): CatalogueEntry[] {
  const available = catalogue.map((e, i) => (e.available ? i : -1)).filter((i) => i >= 0);
  const at = available.findIndex((i) => catalogue[i].id === id);
  const other = available[at + direction];
  if (at < 0 || other === undefined) return catalogue;
  const next = [...catalogue];
  [next[available[at]], next[other]] = [next[other], next[available[at]]];
  return next;
}

/** The arguments of `set_overlay_actions` for a catalogue. */
export function actionsArgs(catalogue: CatalogueEntry[]) {
  return { order: catalogue.map((e) => e.id), hidden: catalogue.filter((e) => !e.fixed && !e.on).map((e) => e.id) };
}

// A card's quiet "put it back" action, shown only while something differs from the defaults.
function PutBack({ shown, onClick, label }: { shown: boolean; onClick: () => void; label: string }) {
  return shown ? (
    <Button variant="quiet" size="sm" onClick={onClick}>
      <Icon name="refresh" size={13} /> {label}
    </Button>
  ) : null;
}

function ErrorNote({ text }: { text: string }) {
  return text ? (
    <p className="fi-error" role="alert">
      {text}
    </p>
  ) : null;
}

function pillStyle(scale: number, tray: number, opacity: number): CSSProperties {
  return {
    "--ui": `${scale}px`,
    "--ut": `${tray}px`,
    "--k": `${Math.max(scale, tray, 1)}px`,
    "--rest-a": opacity,
  } as CSSProperties;
}

function Preview({ label, children, k }: { label: string; children: React.ReactNode; k: number }) {
  return (
    <figure className="fi-preview">
      <div className="fi-well" style={{ height: `${96 * k}px` }}>
        {children}
      </div>
      <figcaption>{label}</figcaption>
    </figure>
  );
}

function IconLookPanel({ payload, setPayload, send }: PanelProps) {
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [customSrc, setCustomSrc] = useState<string | null>(null);
  const setScale = (name: "set_overlay_scale" | "set_overlay_tray_scale") => (scale: number) =>
    send(() => invoke<OverlayPayload>(name, { scale }));
  const taken = (answer: OverlayPayload | null) => answer && setPayload(answer);
  const scale = useDebouncedSetting(payload.scale, setScale("set_overlay_scale"), taken, setError);
  const tray = useDebouncedSetting(payload.tray_scale, setScale("set_overlay_tray_scale"), taken, setError);
  const opacity = useDebouncedSetting(
    payload.opacity,
    (value: number) => send(() => invoke<OverlayPayload>("set_overlay_opacity", { opacity: value })),
    taken,
    setError,
    "live",
  );

  const present = payload.custom.present;
  const rev = payload.custom.rev;
  const revRef = useRef(rev);
  revRef.current = rev;
  useEffect(() => {
    if (!present) {
      setCustomSrc(null);
      return;
    }
    const asked = rev;
    invoke<string | null>("get_overlay_custom_icon").then(
      (url) => asked === revRef.current && setCustomSrc(url),
      () => {},
    );
  }, [present, rev]);

  const optimistic = (change: Partial<OverlayPayload>, run: () => Promise<OverlayPayload>) =>
    sendShown(payload, { ...payload, ...change }, run, setPayload, setError, send);
  const chooseLook = (look: string) => {
    if (look === payload.look) return;
    optimistic({ look }, () => invoke<OverlayPayload>("set_overlay_look", { look }));
  };
  const chooseMode = (mode: string) => {
    if (mode === payload.progress) return;
    optimistic({ progress: mode }, () => invoke<OverlayPayload>("set_overlay_progress", { mode }));
  };
  const answer = (run: () => Promise<OverlayPayload>) => send(run).then(taken, (reason) => setError(String(reason)));
  const choosePicture = async () => {
    setError("");
    let path: string | null;
    try {
      path = await chooseOpenFile([{ name: "Picture", extensions: ["png", "svg"] }]);
    } catch (reason) {
      setError(String(reason));
      return;
    }
    if (!path) return;
    setBusy(true);
    await answer(() => invoke<OverlayPayload>("set_overlay_custom_icon", { path }));
    setBusy(false);
  };
  const removePicture = () => {
    setError("");
    void answer(() => invoke<OverlayPayload>("remove_overlay_custom_icon"));
  };
  const reset = () => {
    setError("");
    scale.cancel();
    tray.cancel();
    opacity.cancel();
    void answer(() => invoke<OverlayPayload>("reset_overlay_look"));
  };

  const k = Math.max(scale.value, tray.value, 1);
  const mode = payload.progress;
  const sampleRing =
    mode !== "off" && payload.tasks_on && payload.look !== "custom" ? { fill: 0.6, pace: mode === "pace" ? 0.7 : null } : null;
  const recommended = percent(payload.scale_recommended_min);
  const look = payload.look;
  const src = look === "custom" ? customSrc : null;
  const tile = (id: string, label: string, hint: string, state: IconState = "rest") => (
    <button
      key={id}
      type="button"
      className="fi-tile"
      aria-pressed={look === id}
      title={hint}
      onClick={() => (id === "custom" && !present ? void choosePicture() : chooseLook(id))}
    >
      <span className="fi-tile-art" style={pillStyle(1, 1, 1)}>
        {id === "custom" && !present ? (
          <span className="fi-plus">
            <Icon name="plus" size={16} />
          </span>
        ) : (
          <IconPill look={id} state={state} customSrc={id === "custom" ? customSrc : null} />
        )}
      </span>
      <span className="fi-tile-label">{label}</span>
    </button>
  );

  const slider = (
    name: string,
    sub: string,
    s: { value: number; change: (v: number) => void },
    min: number,
    max: number,
    words: [string, string],
    label: string,
    note?: string,
  ) => (
    <SettingRow
      label={name}
      sub={sub}
      note={note}
      control={
        <span className="fi-slider">
          <span className="fi-word">{words[0]}</span>
          <Slider
            value={s.value}
            min={min}
            max={max}
            step={0.05}
            onChange={s.change}
            label={label}
            valueText={`${percent(s.value)} percent`}
          />
          <span className="fi-word">{words[1]}</span>
          <span className="fi-figure">{percent(s.value)}%</span>
        </span>
      }
    />
  );

  return (
    <>
      <SectionCard
        title="Floating icon look"
        actions={<PutBack shown={!payload.look_is_default} onClick={reset} label="Put the look back the way it was" />}
      >
        <div className="fi-previews">
          <Preview label="Resting" k={k}>
            <span style={pillStyle(scale.value, tray.value, opacity.value)}>
              <IconPill look={look} state="rest" customSrc={src} ring={sampleRing} />
            </span>
          </Preview>
          <Preview label="Listening" k={k}>
            <span style={pillStyle(scale.value, tray.value, opacity.value)}>
              <IconPill look={look} state="hold" customSrc={src} />
            </span>
          </Preview>
        </div>
        <p className="fi-note">
          This is the floating icon, drawn at the size it will be on your screen. It changes only how the icon looks. The
          buttons that open when you point at it, and what they do, stay as set below.
        </p>
        <div className="fi-tiles" role="group" aria-label="Floating icon look">
          {payload.looks.map((l) => tile(l.id, l.label, l.hint))}
          {present
            ? tile("custom", "Your picture", "The picture you chose.")
            : tile("custom", "Your own", "Choose a PNG or an SVG of your own.")}
        </div>
        {slider(
          "Idle icon size",
          "How big the floating icon is while it rests. It is kept where you put it.",
          scale,
          payload.scale_min,
          payload.scale_max,
          ["Small", "Large"],
          "Idle icon size",
          percent(scale.value) < recommended ? `Smaller than ${recommended}% is harder to see and to click.` : undefined,
        )}
        {slider(
          "Floating tray size",
          "How big the buttons, the listening pill, and Stop and Cancel are when you use the icon.",
          tray,
          payload.scale_min,
          payload.scale_max,
          ["Small", "Large"],
          "Floating tray size",
          percent(tray.value) < recommended ? `Smaller than ${recommended}% makes the buttons harder to see and to click.` : undefined,
        )}
        {slider(
          "Resting opacity",
          "How see-through the icon is while it rests. It is fully solid whenever you use it, and while a reminder waits.",
          opacity,
          payload.opacity_min,
          payload.opacity_max,
          ["Faint", "Solid"],
          "Floating icon resting opacity",
        )}
        <SettingRow
          label="Today's progress"
          sub={
            payload.tasks_on
              ? "A thin ring inside the icon fills as today's tasks get done. The pace mark shows where you would be if the day were spread evenly."
              : "Tasks is off, so there is nothing to count. Turn it on under Assistant and tasks."
          }
          more={
            `The ring counts today's three and every task due today, and goes away when the day is done. The pace mark follows your working day: the hours outside your quiet hours, or ${clockRange(9 * 60, 18 * 60)} when you have none. Hover the icon and it says the same in words. ` +
            (look === "custom" ? "Your own picture is never drawn over, so it does not get the ring." : "")
          }
          control={
            <SegmentedControl
              label="Today's progress on the floating icon"
              value={mode}
              onChange={chooseMode}
              options={payload.progress_modes.map((m) => ({ id: m.id, label: m.label, disabled: !payload.tasks_on }))}
            />
          }
        />
        <SettingRow
          label="Your own picture"
          sub="A PNG or an SVG, up to 1 MB. It is kept on this computer and goes nowhere else."
          control={
            <span className="fi-picture">
              {present && (
                <Button variant="quiet" size="sm" onClick={removePicture}>
                  <Icon name="trash" size={13} /> Remove
                </Button>
              )}
              <Button variant="secondary" size="sm" disabled={busy} onClick={() => void choosePicture()}>
                <Icon name="upload" size={13} /> {present ? "Choose another" : "Choose a picture"}
              </Button>
            </span>
          }
        />
      </SectionCard>
      <ErrorNote text={error} />
    </>
  );
}

function IconButtonsPanel({ payload, setPayload, send, error, setError }: PanelProps & { error: string; setError: (e: string) => void }) {
  const rows = payload.catalogue.filter((e) => e.available);
  const save = (catalogue: CatalogueEntry[]) =>
    sendShown(payload, { ...payload, catalogue }, () => invoke<OverlayPayload>("set_overlay_actions", actionsArgs(catalogue)), setPayload, setError, send);
  const putBack = () => {
    setError("");
    send(() => invoke<OverlayPayload>("set_overlay_actions", { order: [], hidden: [] })).then(
      (answer) => answer && setPayload(answer),
      (reason) => setError(String(reason)),
    );
  };
  const on = rows.filter((r) => r.on).map((r) => ({ id: r.id, label: r.label }));
  return (
    <SectionCard
      title="Floating icon buttons"
      actions={<PutBack shown={!payload.is_default} onClick={putBack} label="Put them back the way they were" />}
    >
      <div className="fi-pill-preview" style={{ ...pillStyle(payload.scale, payload.tray_scale, 1), "--cluster-w": `${payload.cluster_width}px` } as CSSProperties}>
        <IconPill look={payload.look} state="hover" buttons={on} />
      </div>
      <p className="fi-note">
        These are the buttons that open, in one pill, when you point at the floating icon. Switch one off and the pill
        gets shorter.
      </p>
      <ErrorNote text={error} />
      {rows.map((row, i) => (
        <SettingRow
          key={row.id}
          label={row.label}
          sub={row.hint}
          control={
            <span className="fi-row-controls">
              <Button
                variant="quiet"
                size="sm"
                aria-label={`Move ${row.label} up`}
                disabled={i === 0}
                onClick={() => save(movedCatalogue(payload.catalogue, row.id, -1))}
              >
                <Icon name="chevron-up" size={13} />
              </Button>
              <Button
                variant="quiet"
                size="sm"
                aria-label={`Move ${row.label} down`}
                disabled={i === rows.length - 1}
                onClick={() => save(movedCatalogue(payload.catalogue, row.id, 1))}
              >
                <Icon name="chevron-down" size={13} />
              </Button>
              <Toggle
                label={`${row.label} on the floating icon`}
                on={row.fixed || row.on}
                disabled={row.fixed}
                onChange={(next) => save(payload.catalogue.map((e) => (e.id === row.id ? { ...e, on: next } : e)))}
              />
            </span>
          }
        />
      ))}
    </SectionCard>
  );
}

/** Shows `shown` at once and sends the change; the answer replaces it and a refusal puts `before` back, unless a
 * newer payload came in meanwhile. */
function sendShown(
  before: OverlayPayload,
  shown: OverlayPayload,
  run: () => Promise<OverlayPayload>,
  setPayload: SetPayload,
  setError: (e: string) => void,
  send: Send,
) {
  setPayload(shown);
  setError("");
  send(run).then(
    (answer) => answer && setPayload(answer),
    (reason) => {
      setPayload((held) => (held === shown ? before : held));
      setError(String(reason));
    },
  );
}

export function FloatingIconSettings() {
  const [payload, setPayload] = useState<OverlayPayload | null>(null);
  const [error, setError] = useState("");
  const order = useEventOrder();
  const send = useCallback<Send>(
    (run) => {
      const newest = order.ask();
      return run().then((answer) => (newest() ? answer : null));
    },
    [order],
  );
  useEffect(() => {
    send(() => invoke<OverlayPayload>("get_overlay_actions")).then(
      (answer) => answer && setPayload(answer),
      (reason) => setError(String(reason)),
    );
  }, [send]);
  useBackendEvent<OverlayPayload>("overlay-actions", (next) => {
    if (!next || typeof next !== "object" || !Array.isArray(next.catalogue)) return;
    order.heard();
    setPayload(next);
  });
  if (!payload) {
    return error ? (
      <SectionCard title="Floating icon buttons">
        <ErrorNote text={error} />
      </SectionCard>
    ) : null;
  }
  return (
    <>
      <IconLookPanel payload={payload} setPayload={setPayload} send={send} />
      <IconButtonsPanel payload={payload} setPayload={setPayload} send={send} error={error} setError={setError} />
    </>
  );
}

export function FloatingIconSection() {
  return <FloatingIconSettings />;
}
