// The bodies of the reminder card and the time-slot card: what is due in a few words, two buttons and a menu,
// the chosen command, then one line with Undo or Open Tasks until the card closes by itself. Several reminders
// show as a summary with Open Tasks.
import { useRef, useState } from "react";
import { localToday, offsetMinutes } from "../tasks/taskApi";
import { AI_TAG, minuteOfDay } from "../tasks/followups/followups";
import type { DoneReply, LaterReply } from "../tasks/followups/followUpOps";
import {
  ACTION_LABELS,
  AFTER_MS,
  afterDone,
  afterLater,
  cardFacts,
  choices,
  laterList,
  MENU_LABELS,
  summaryOf,
  UNDO_FAILED_LINE,
  voiceMark,
  wording,
  type After,
  type AfterState,
  type CardAction,
  type CardFacts,
  type MenuAction,
  type Undo,
} from "../tasks/followups/reminderCards";
import { invoke } from "../transport";
import { CardChrome, useDismissTimer, useHoldRule } from "./cardKit";
import "./reminderCards.css";
import type { PayloadCard } from "./cardKitModel";

const LEAVE_MS = 170;

interface BodyProps {
  payload: PayloadCard;
  token: number;
  hovered: boolean;
  dismiss: () => void;
}

const openTasks = () => invoke("open_tasks_page").catch(() => {});
const openTask = (id: number, how: string) => invoke("task_add_open_task", { id, how }).catch(() => {});

interface TaskRead {
  status?: string;
  repeatId?: number | null;
}
async function readTask(id: number): Promise<TaskRead | null> {
  try {
    const detail = await invoke<{ task?: TaskRead }>("task_get", { id });
    return detail?.task ?? null;
  } catch {
    return null;
  }
}

function runUndo(undo: Undo): Promise<unknown> {
  switch (undo.command) {
    case "reminder_later_undo":
      return invoke(undo.command, { id: undo.id, newReminderId: undo.newReminderId, tzOffsetMinutes: offsetMinutes() });
    case "reminder_item_undo_taken":
      return invoke(undo.command, { id: undo.id, tzOffsetMinutes: offsetMinutes() });
    case "task_set_status":
      return invoke(undo.command, { id: undo.id, status: undo.status, undo: true });
    case "task_start_now_undo":
      return invoke(undo.command, { id: undo.id, previousStatus: undo.previousStatus });
  }
}

/** The undo of a Done: an item's round taken back, a plain task's status set back; none for a repeating task. */
function doneUndo(facts: CardFacts, taskId: number, before: TaskRead | null): Undo | null {
  if (facts.kind === "reminder") return { command: "reminder_item_undo_taken", id: taskId };
  if (!before || typeof before.status !== "string" || before.repeatId) return null;
  return { command: "task_set_status", id: taskId, status: before.status };
}

function VoiceMark({ voice }: { voice: string }) {
  const mark = voiceMark(voice);
  if (!mark) return null;
  return (
    <span className="nc-voice" aria-label={mark.label}>
      {mark.name}
      <span className="nc-voice-dots" aria-hidden="true">
        {[1, 2, 3, 4].map((n) => (
          <span key={n} className={n <= mark.dots ? "nc-dot nc-dot-on" : "nc-dot"} />
        ))}
      </span>
    </span>
  );
}

/** The shared body: the facts' wording, buttons, menu, later list and after-state. */
function AnswerCard(props: {
  title: string;
  facts: CardFacts;
  ms: number;
  token: number;
  hovered: boolean;
  dismiss: () => void;
  later: unknown;
  extendMin?: number;
  act: (action: CardAction | MenuAction | string) => Promise<After | "stay" | null>;
}) {
  const [after, setAfter] = useState<AfterState | null>(null);
  const [busy, setBusy] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [laterOpen, setLaterOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const lineRef = useRef<HTMLDivElement>(null);
  const plainUndo = !!after && after.action === "undo" && !after.tag && after.ms === 6000;
  const { held, onFocus, onBlur } = useHoldRule(props.hovered, laterOpen || menuOpen, busy, plainUndo);
  const leave = () => {
    if (leaving) return;
    setLeaving(true);
    window.setTimeout(props.dismiss, LEAVE_MS);
  };
  const ms = after ? (after.ms ?? AFTER_MS) : props.ms;
  const timerKey = after ? props.token * 1000 + 1 : props.token;
  useDismissTimer(ms, timerKey, held, leave);

  const now = minuteOfDay();
  const { kicker, sub } = wording(props.facts, now);
  const { buttons, menu } = choices(props.facts);
  const label = [kicker, props.title, sub].filter(Boolean).join(". ");

  const run = async (action: string) => {
    setMenuOpen(false);
    setLaterOpen(false);
    setBusy(true);
    try {
      const result = await props.act(action);
      if (result === "close") leave();
      else if (result && result !== "stay") setAfter(result);
    } finally {
      setBusy(false);
    }
  };
  const undo = async (u: Undo) => {
    // The pressed Undo is held off while it runs and then goes: the keyboard waits on the line that tells the outcome.
    lineRef.current?.focus();
    setBusy(true);
    try {
      await runUndo(u);
      leave();
    } catch {
      setAfter({ line: UNDO_FAILED_LINE, action: "open" });
    } finally {
      setBusy(false);
    }
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Escape" && (menuOpen || laterOpen)) {
      e.preventDefault();
      e.stopPropagation();
      setMenuOpen(false);
      setLaterOpen(false);
    }
  };

  return (
    <div onFocus={onFocus} onBlur={onBlur} onKeyDown={onKey} className={leaving ? "nc-leaving" : undefined}>
      <CardChrome label={after ? after.line : label} kicker onClose={leave} hovered={held} timer={{ ms, key: timerKey }}>
        {after ? (
          <div className="nc-after">
            <div ref={lineRef} className="nc-after-line" tabIndex={-1}>
              {after.line}
            </div>
            {after.tag && (
              <div className="nc-tag">
                <span className="nc-ai">{AI_TAG}</span>
                <VoiceMark voice={after.tag.voice} />
              </div>
            )}
            {after.action === "undo" && after.undo && (
              <button type="button" className="nc-btn" disabled={busy} onClick={() => void undo(after.undo!)}>
                Undo
              </button>
            )}
            {after.action === "open" && (
              <button type="button" className="nc-btn" onClick={() => void openTasks()}>
                Open Tasks
              </button>
            )}
          </div>
        ) : (
          <>
            <div className="nc-kicker">{kicker}</div>
            <div className="nc-title">{props.title}</div>
            {sub && <div className="nc-subline">{sub}</div>}
            <div className="nc-buttons">
              {buttons.map((action, i) => (
                <button
                  key={action}
                  type="button"
                  className={i === 0 ? "nc-btn nc-btn-primary" : "nc-btn"}
                  disabled={busy}
                  aria-label={action === "still_going" ? `Still going, ${props.extendMin ?? 15} min` : undefined}
                  aria-expanded={action === "later" ? laterOpen : undefined}
                  onClick={() => {
                    if (action === "later") {
                      setMenuOpen(false);
                      setLaterOpen((open) => !open);
                    } else void run(action);
                  }}
                >
                  {ACTION_LABELS[action]}
                </button>
              ))}
              {menu.length > 0 && (
                <button
                  type="button"
                  className="nc-btn nc-more"
                  aria-label="More choices"
                  aria-expanded={menuOpen}
                  disabled={busy}
                  onClick={() => {
                    setLaterOpen(false);
                    setMenuOpen((open) => !open);
                  }}
                >
                  ▾
                </button>
              )}
            </div>
            {laterOpen && (
              <ul className="nc-menu" role="menu" aria-label="When should it remind you again?">
                {laterList(props.later, now).map((choice) => (
                  <li key={choice.id} role="none">
                    <button type="button" role="menuitem" disabled={busy} onClick={() => void run(`later:${choice.id}`)}>
                      {choice.label}
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {menuOpen && (
              <ul className="nc-menu" role="menu" aria-label="More choices">
                {menu.map((group, g) => [
                  g > 0 ? <li key={`rule-${g}`} role="separator" className="nc-rule" /> : null,
                  ...group.map((item) => (
                    <li key={item} role="none">
                      <button type="button" role="menuitem" disabled={busy} onClick={() => void run(item)}>
                        {MENU_LABELS[item]}
                      </button>
                    </li>
                  )),
                ])}
              </ul>
            )}
          </>
        )}
      </CardChrome>
    </div>
  );
}

const num = (v: unknown) => (typeof v === "number" ? v : 0);

export function ReminderCardBody({ payload, token, hovered, dismiss }: BodyProps) {
  const items = Array.isArray(payload.items) ? (payload.items as Record<string, unknown>[]) : [];
  const first = items[0] ?? {};
  const count = typeof payload.count === "number" ? payload.count : items.length;
  const ms = typeof payload.ms === "number" ? payload.ms : 8000;
  const title = typeof first.title === "string" ? first.title : "";
  const { held, onFocus, onBlur } = useHoldRule(hovered);
  useDismissTimer(count > 1 ? ms : null, token, held, dismiss);
  if (count > 1) {
    const summary = summaryOf(count, title);
    return (
      <div onFocus={onFocus} onBlur={onBlur}>
        <CardChrome label={summary.label} kicker onClose={dismiss} hovered={held} timer={{ ms, key: token }}>
          <div className="nc-kicker">{summary.heading}</div>
          <div className="nc-title">{summary.line}</div>
          <div className="nc-buttons">
            <button type="button" className="nc-btn nc-btn-primary" onClick={() => void openTasks()}>
              Open Tasks
            </button>
          </div>
        </CardChrome>
      </div>
    );
  }
  const facts = cardFacts(first);
  const reminderId = num(first.reminderId), taskId = num(first.taskId);
  const act = async (action: string): Promise<After | "stay" | null> => {
    const tz = offsetMinutes();
    if (action.startsWith("later:")) {
      const choice = action.slice(6);
      if (choice === "pick") {
        void openTasks();
        return null;
      }
      const reply = await invoke<LaterReply>("reminder_later", { id: reminderId, choice, said: "", ladder: false, tzOffsetMinutes: tz }).catch(
        () => null,
      );
      return afterLater(reply, reminderId, localToday());
    }
    switch (action) {
      case "done": {
        const before = await readTask(taskId);
        const reply = await invoke<DoneReply>("reminder_done", { id: reminderId, completeChildren: false, tzOffsetMinutes: tz }).catch(
          () => null,
        );
        return afterDone(reply, doneUndo(facts, taskId, before));
      }
      case "start_now":
      case "start": {
        try {
          const reply = await invoke<{ previousStatus: string }>("task_start_now", { id: taskId, tzOffsetMinutes: tz });
          return {
            line: "Started.",
            action: "undo",
            undo: { command: "task_start_now_undo", id: taskId, previousStatus: reply.previousStatus },
            ms: 6000,
          };
        } catch {
          return afterDone(null, null);
        }
      }
      case "remove":
        return invoke("reminder_remove", { id: reminderId }).then(
          () => "close" as const,
          () => afterDone(null, null),
        );
      case "stop":
        return "stay";
      case "edit_start":
      case "edit_end":
      case "show":
        void openTask(taskId, action);
        return null;
    }
    return null;
  };
  return (
    <AnswerCard
      title={title}
      facts={facts}
      ms={ms}
      token={token}
      hovered={hovered}
      dismiss={dismiss}
      later={payload.later}
      act={act}
    />
  );
}

export function SlotCardBody({ payload, token, hovered, dismiss }: BodyProps) {
  const ms = typeof payload.ms === "number" ? payload.ms : 15000;
  const taskId = num(payload.taskId);
  const facts: CardFacts = { ...cardFacts({ ...payload, moment: "at_end", kind: "task", time: "" }), moment: "at_end" };
  const act = async (action: string): Promise<After | "stay" | null> => {
    const tz = offsetMinutes();
    switch (action) {
      case "done": {
        const before = await readTask(taskId);
        const reply = await invoke<DoneReply>("task_complete", {
          id: taskId,
          input: {},
          today: localToday(),
          tzOffsetMinutes: tz,
          cheer: true,
        }).catch(() => null);
        return afterDone(reply, doneUndo(facts, taskId, before));
      }
      case "still_going":
        return invoke("slot_still_going", { id: taskId, tzOffsetMinutes: tz }).then(
          () => "close" as const,
          () => afterDone(null, null),
        );
      case "remove":
        return invoke("task_update", { id: taskId, patch: { endCheckin: false }, tzOffsetMinutes: tz }).then(
          () => "close" as const,
          () => afterDone(null, null),
        );
      case "stop":
        return "close";
      case "edit_start":
      case "edit_end":
      case "show":
        void openTask(taskId, action);
        return null;
    }
    return null;
  };
  return (
    <AnswerCard
      title={typeof payload.title === "string" ? payload.title : ""}
      facts={facts}
      ms={ms}
      token={token}
      hovered={hovered}
      dismiss={dismiss}
      later={null}
      extendMin={typeof payload.extendMin === "number" ? payload.extendMin : 15}
      act={act}
    />
  );
}
