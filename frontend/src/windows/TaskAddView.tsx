// The quick-add window's page: one card with the task form (type or dictate a line, Enter adds it), the log form
// ("I already did this") and today's list. Every open starts over from the backend's request; the page reports
// its measured size with the open's token, and closes on Escape, its close button, after an add and on its own
// blur rule.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Kbd, isFieldEnter } from "../kit";
import { useBackendEvent } from "../frame/useBackendEvent";
import { useRemindAtTaskTime } from "../tasks/followSwitches";
import { GoalSuggestionList, useGoalSuggestions } from "../tasks/GoalSuggestions";
import { activeGoalsInOrder, listedGoals, type GoalShape } from "../tasks/goals/goalLabels";
import { plainSentence } from "../tasks/plainSentence";
import { HelpCard, useSafetyGuard } from "../tasks/safetyGuard";
import { useLineReading } from "../tasks/phrases/lineReading";
import { ReadingChips, ReadingChoices } from "../tasks/ReadingChips";
import type { Choices, OpenChoice } from "../tasks/phrases/answer";
import { categoryOfTag } from "../tasks/tags";
import { localNow, localToday, offsetMinutes, taskApi } from "../tasks/taskApi";
import type { Category, Task } from "../tasks/types";
import {
  ADDED_CLOSE_MS,
  ADDED_WITH_GOAL_CLOSE_MS,
  LOG_LENGTHS,
  NOT_COME_YET,
  UNDO_CLOSE_MS,
  addedLine,
  capOf,
  carriesReminder,
  closesOnBlur,
  collapsedRows,
  lineTags,
  logGoalChoices,
  logTimeChoices,
  logTimeProblem,
  measured,
  moreButton,
  openSubtasksText,
  quickAddInput,
  readRequest,
  readingView,
  sameSize,
  todayGroups,
  type Measured,
  type OpenRequest,
  type OpenStamp,
} from "../taskadd/taskAddModel";
import { QuickAsk } from "../assistant/QuickAsk";
import { weekApi } from "../tasks/report/weekApi";
import { invoke } from "../transport";
import "../taskadd/taskadd.css";

const TEXT_MAX = 2000;
const NOTE_MAX = 20000;
const CATEGORY_COLOURS = ["teal", "amber", "violet", "rose", "sky", "lime"];

interface Done {
  text: string;
  undo: { kind: "reminder" | "log"; id: number } | null;
}
interface LogEntry {
  title: string;
  note: string;
  categoryId: string;
  goalId: string;
  time: string;
  length: string;
}
const EMPTY_LOG: LogEntry = { title: "", note: "", categoryId: "", goalId: "", time: "", length: "" };
/** The store's own refusal of a log time that lies ahead. */
const STORE_NOT_COME_YET = "That time has not come yet today.";

interface RowState {
  kind: "blocked" | "done" | "failed";
  text: string;
  subtasks?: boolean;
}

const quiet = () => {};

export function TaskAddView() {
  const [request, setRequest] = useState<OpenRequest | null>(null);
  const [text, setText] = useState("");
  // The line in the field now, which an add that waited on the reader compares with the line it took.
  const typed = useRef(text);
  typed.current = text;
  const [problem, setProblem] = useState("");
  // The readings offered when the line left a day or a time open, until the line changes.
  const [choice, setChoice] = useState<OpenChoice | null>(null);
  const [done, setDone] = useState<Done | null>(null);
  const [saving, setSaving] = useState(false);
  const [logMode, setLogMode] = useState(false);
  const [log, setLog] = useState<LogEntry>(EMPTY_LOG);
  const [rows, setRows] = useState<Task[] | null>(null);
  const [listFailed, setListFailed] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [categories, setCategories] = useState<Category[]>([]);
  const [goals, setGoals] = useState<GoalShape[]>([]);
  const remindAtTaskTime = useRemindAtTaskTime();
  const tags = lineTags(text, categories, goals);
  // The line is read as it is typed, once it rests for a moment, so its chips show what was understood.
  const { reading, answerFor, forget: forgetReading } = useLineReading(tags.line, logMode);
  const [rowStates, setRowStates] = useState<Map<number, RowState>>(new Map());
  const [heldHeight, setHeldHeight] = useState<number | null>(null);

  const frameRef = useRef<HTMLDivElement>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const stamp = useRef<OpenStamp>({ openedAt: 0, dragAt: 0, open: false });
  const sent = useRef<Measured | null>(null);
  const closeTimer = useRef<number | undefined>(undefined);
  const focusTimer = useRef<number | undefined>(undefined);
  const refreshTimer = useRef<number | undefined>(undefined);
  const savingRef = useRef(false);
  savingRef.current = saving;
  const token = request?.token ?? 0;
  const cap = request ? capOf(request.cap, window.screen?.availHeight ?? 0) : 520;
  const [quickLoaded, setQuickLoaded] = useState(false);
  const ready = !!request && (request.assistant ? quickLoaded : rows !== null || listFailed);

  const cancelTimers = () => {
    window.clearTimeout(closeTimer.current);
    window.clearTimeout(focusTimer.current);
  };

  const close = useCallback(() => {
    stamp.current = { ...stamp.current, open: false };
    cancelTimers();
    invoke("task_add_close").catch(quiet);
  }, []);

  const focusField = useCallback(() => {
    window.clearTimeout(focusTimer.current);
    let tries = 0;
    const attempt = () => {
      fieldRef.current?.focus({ preventScroll: true });
      tries += 1;
      const settled = document.activeElement === fieldRef.current && document.hasFocus();
      if (settled || tries >= 14) return;
      focusTimer.current = window.setTimeout(attempt, tries <= 3 ? 40 : 120);
    };
    focusTimer.current = window.setTimeout(attempt, 20);
  }, []);

  const readList = useCallback(() => {
    taskApi.list({ view: "all" }).then(
      (list) => {
        setRows(list.rows);
        setListFailed(false);
      },
      () => setListFailed(true),
    );
  }, []);

  // The pending request and the "task-add-open" event can both bring one open; only the first starts it, so a
  // late second one does not wipe what the person has typed since. The backend's tokens grow with every open: a
  // pending request answered after a newer open's event is older than the screen and is left out.
  const startedToken = useRef(0);
  const start = useCallback(
    (next: OpenRequest) => {
      if (next.token <= startedToken.current) return;
      startedToken.current = next.token;
      cancelTimers();
      stamp.current = { openedAt: Date.now(), dragAt: 0, open: true };
      sent.current = null;
      setRequest(next);
      setText("");
      setProblem("");
      setChoice(null);
      setDone(null);
      setHeldHeight(null);
      setLogMode(false);
      setLog(EMPTY_LOG);
      setExpanded(next.list);
      setRowStates(new Map());
      forgetReading();
      if (!next.assistant) {
        setRows(null);
        setListFailed(false);
        readList();
        taskApi.categories().then(setCategories, quiet);
        invoke<unknown>("goal_list", { today: localToday() }).then(
          (list) => setGoals(listedGoals(list)),
          () => setGoals([]),
        );
      }
      focusField();
    },
    [focusField, readList, forgetReading],
  );

  useEffect(() => {
    invoke<unknown>("task_add_pending").then((value) => {
      const pending = readRequest(value);
      if (pending) start(pending);
    }, quiet);
  }, [start]);

  useBackendEvent("task-add-open", (payload) => {
    const next = readRequest(payload);
    if (next) start(next);
  });
  useBackendEvent("task-add-shown", () => focusField());
  useBackendEvent("tasks-unhandled", () => {
    if (!token || request?.assistant) return;
    window.clearTimeout(refreshTimer.current);
    refreshTimer.current = window.setTimeout(readList, 200);
  });

  // The size report, once per change of the measured card.
  useLayoutEffect(() => {
    const frame = frameRef.current;
    const card = frame?.firstElementChild as HTMLElement | null;
    if (!frame || !card || !token || !ready) return;
    const report = () => {
      const inset = parseFloat(getComputedStyle(frame).paddingTop) || 0;
      const box = card.getBoundingClientRect();
      const size = measured(box.width, box.height, inset);
      if (sameSize(sent.current, size)) return;
      sent.current = size;
      invoke("task_add_ready", { token, ...size }).catch(quiet);
    };
    report();
    const observer = new ResizeObserver(report);
    observer.observe(card);
    return () => observer.disconnect();
  });

  // Escape closes; the window's focus loss closes by the page's own rule; when it gains focus or becomes visible
  // during an open, the field takes the focus unless another control holds it.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) close();
    };
    const onBlur = () => {
      if (closesOnBlur(stamp.current, savingRef.current, Date.now())) close();
    };
    const onFocus = () => {
      if (!stamp.current.open) return;
      const active = document.activeElement;
      if (!active || active === document.body) focusField();
      else if (active === fieldRef.current) {
        fieldRef.current?.blur();
        fieldRef.current?.focus({ preventScroll: true });
      }
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") onFocus();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("blur", onBlur);
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [close, focusField]);

  const closeLater = (ms: number) => {
    window.clearTimeout(closeTimer.current);
    closeTimer.current = window.setTimeout(close, ms);
  };
  const holdHeight = () => {
    const card = frameRef.current?.firstElementChild as HTMLElement | null;
    if (card) setHeldHeight(card.getBoundingClientRect().height);
  };

  const suggestions = useGoalSuggestions(text, activeGoalsInOrder(goals), setText);
  // What is typed goes through the shared safety guard: a crisis answer clears the line and shows help instead.
  const guard = useSafetyGuard(logMode ? log.title : text, () => {
    setText("");
    setLog((current) => ({ ...current, title: "" }));
  });
  const categoryFor = async (name: string): Promise<number> => {
    const found = categoryOfTag({ name, title: "" }, categories);
    if (found) return found.id;
    const colour = CATEGORY_COLOURS[categories.length % CATEGORY_COLOURS.length];
    const made = await taskApi.createCategory(name, colour);
    setCategories((list) => [...list, made]);
    return made.id;
  };

  const add = async (choices: Choices = {}) => {
    if (!text.trim() || saving || done || guard.card) return;
    setSaving(true);
    setProblem("");
    setChoice(null);
    try {
      if (!(await guard.ensureSafe(text))) return;
      const line = tags.line;
      const answer = await answerFor(line);
      const now = { today: localToday(), time: localNow() };
      const plan = quickAddInput(text, tags, answer, now, choices);
      if ("problem" in plan) {
        // A line changed while it was read asks nothing of the line it was.
        if (typed.current !== text) return;
        setChoice(plan.choice ?? null);
        throw new Problem(plan.problem);
      }
      const input = plan.input;
      if (plan.category) input.categoryId = await categoryFor(plan.category.name);
      const task = await taskApi.create(input);
      const reminderItem = task.kind === "reminder";
      const reminder = carriesReminder(task, answer?.reminder, remindAtTaskTime);
      invoke("task_add_created", { reminder }).catch(quiet);
      holdHeight();
      if (reminderItem) {
        setDone({ text: "Reminder added.", undo: { kind: "reminder", id: task.id } });
        closeLater(UNDO_CLOSE_MS);
      } else {
        const goal = task.goalReopened ? ` ${task.goalReopened.name} is open again.` : "";
        setDone({ text: addedLine(task, now.today) + (goal ? `.${goal}` : ""), undo: null });
        closeLater(goal ? ADDED_WITH_GOAL_CLOSE_MS : ADDED_CLOSE_MS);
      }
      setText("");
    } catch (error) {
      setProblem(error instanceof Problem ? error.message : plainSentence(error, "That task could not be added. Try again."));
    } finally {
      setSaving(false);
    }
  };

  const logIt = async () => {
    if (saving || done || guard.card) return;
    const title = log.title.trim();
    if (!title) return setProblem("Say what you did.");
    if ([...title].length > 120) return setProblem("Keep it to 120 characters.");
    const early = log.time ? logTimeProblem(log.time, localNow()) : null;
    if (early) return setProblem(early);
    setSaving(true);
    setProblem("");
    try {
      if (!(await guard.ensureSafe(log.title))) return;
      const input = {
        title,
        note: log.note,
        categoryId: log.categoryId ? Number(log.categoryId) : null,
        goalId: log.goalId ? Number(log.goalId) : null,
        time: log.time || null,
        lengthMin: log.length ? Number(log.length) : null,
      };
      const task = await invoke<Task>("task_log_done", { input, today: localToday(), tzOffsetMinutes: offsetMinutes() });
      invoke("task_add_created", { reminder: false }).catch(quiet);
      holdHeight();
      setDone({ text: "Logged. It counts in this week's report.", undo: { kind: "log", id: task.id } });
      closeLater(UNDO_CLOSE_MS);
    } catch (error) {
      const sentence = plainSentence(error, "That could not be logged. Try again.");
      setProblem(sentence === STORE_NOT_COME_YET ? NOT_COME_YET : sentence);
    } finally {
      setSaving(false);
    }
  };

  const undo = async () => {
    if (!done?.undo) return;
    window.clearTimeout(closeTimer.current);
    const { kind, id } = done.undo;
    try {
      if (kind === "log") await weekApi.undoLogged(id);
      else {
        await taskApi.remove(id);
        await taskApi.eraseRemoved([id]);
      }
    } catch {
      // The window closes whatever the outcome.
    }
    invoke("task_add_created", { reminder: false }).catch(quiet);
    close();
  };

  const setRow = (id: number, state: RowState | null) =>
    setRowStates((map) => {
      const next = new Map(map);
      if (state) next.set(id, state);
      else next.delete(id);
      return next;
    });

  const complete = async (task: Task, withSubtasks: boolean) => {
    try {
      const reply = await taskApi.complete(task.id, { completeChildren: withSubtasks });
      if (!reply.done) return setRow(task.id, { kind: "blocked", text: openSubtasksText(reply.openSubtasks) });
      setRow(task.id, { kind: "done", text: reply.goalFinished ? `${reply.goalFinished.name} is done.` : "Done.", subtasks: withSubtasks });
      window.setTimeout(() => {
        setRow(task.id, null);
        readList();
      }, UNDO_CLOSE_MS);
    } catch {
      setRow(task.id, { kind: "failed", text: "That task could not be marked done. Try again." });
      window.setTimeout(() => setRow(task.id, null), 4000);
    }
  };
  const undoComplete = async (task: Task) => {
    try {
      await taskApi.setStatus(task.id, "todo", true);
    } catch {
      // The list read again shows how it stands.
    }
    setRow(task.id, null);
    readList();
  };

  const onFieldKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (!logMode && suggestions.onKeyDown(e)) return;
    if (isFieldEnter(e)) {
      e.preventDefault();
      if (logMode) logIt();
      else add();
    } else if (e.key === "ArrowDown" && !logMode) {
      e.preventDefault();
      frameRef.current?.querySelector<HTMLButtonElement>(".ta-row-main")?.focus();
    }
  };
  const onListKey = (e: React.KeyboardEvent<HTMLElement>) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const buttons = [...(frameRef.current?.querySelectorAll<HTMLButtonElement>(".ta-row-main") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    e.preventDefault();
    if (e.key === "ArrowUp" && at === 0) fieldRef.current?.focus();
    else buttons[Math.max(0, Math.min(buttons.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))]?.focus();
  };

  if (request?.assistant) {
    return (
      <div className="nc-frame ta-frame" ref={frameRef} data-window="taskadd">
        <QuickAsk openToken={token} onLoaded={() => setQuickLoaded(true)} />
      </div>
    );
  }

  const today = localToday();
  const keepDone = new Set([...rowStates].filter(([, s]) => s.kind === "done").map(([id]) => id));
  const groups = rows ? todayGroups(rows, today, localNow(), keepDone) : [];
  const more = moreButton(groups, expanded);
  const value = logMode ? log.title : text;
  const timeChoices = logTimeChoices(localNow());
  const goalChoices = logGoalChoices(goals, today);
  const now = { today, time: localNow() };
  const view = readingView(tags, reading, now, remindAtTaskTime, suggestions.offered !== null);

  const row = (task: Task, when: string) => {
    const state = rowStates.get(task.id);
    return (
      <li key={task.id} className="ta-row">
        <button
          type="button"
          className="ta-check"
          aria-label={`Mark done: ${task.title}`}
          disabled={state?.kind === "done"}
          onClick={() => complete(task, false)}
        />
        <button type="button" className="ta-row-main" onClick={() => invoke("task_add_open_task", { id: task.id }).catch(quiet)}>
          <span className="ta-dot" style={{ background: task.categoryColour ?? "transparent" }} />
          <span className="ta-row-title">{task.title}</span>
          {when && <span className="ta-row-when">{when}</span>}
        </button>
        {state && (
          <div className={`ta-row-note ta-row-${state.kind}`} role="status">
            {state.text}
            {state.kind === "blocked" && (
              <>
                <button type="button" onClick={() => complete(task, true)}>Finish all</button>
                <button type="button" onClick={() => setRow(task.id, null)}>Not now</button>
              </>
            )}
            {state.kind === "done" && (
              <button type="button" onClick={() => undoComplete(task)}>Undo</button>
            )}
          </div>
        )}
      </li>
    );
  };

  return (
    <div className="nc-frame ta-frame" ref={frameRef} data-window="taskadd" style={{ ["--ta-cap" as string]: `${cap}px` }}>
      <div className="ta-card" style={heldHeight ? { minHeight: heldHeight } : undefined}>
        <div
          className="ta-head"
          onMouseDown={(e) => {
            if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
            stamp.current = { ...stamp.current, dragAt: Date.now() };
            invoke("task_add_drag_begin").catch(quiet);
          }}
        >
          <span className="ta-title">{logMode ? "Log something you did" : "Add a task"}</span>
          <button type="button" className="ta-close" aria-label="Close" onClick={close}>
            ×
          </button>
        </div>
        {guard.card ? (
          <HelpCard
            card={guard.card}
            onOkay={() => {
              guard.dismiss();
              fieldRef.current?.focus();
            }}
          />
        ) : done ? (
          <div className="ta-done" role="status">
            <span>{done.text}</span>
            {done.undo && (
              <button type="button" className="ta-undo" onClick={undo}>
                Undo
              </button>
            )}
          </div>
        ) : (
          <>
            <div className="ta-field-row">
              <input
                ref={fieldRef}
                className="ta-field"
                aria-label={logMode ? "What did you do?" : "New task"}
                placeholder={logMode ? "Wrote the project update" : "Call the bank tomorrow at 3"}
                value={value}
                maxLength={TEXT_MAX}
                onChange={(e) => {
                  setProblem("");
                  setChoice(null);
                  if (logMode) setLog({ ...log, title: e.target.value });
                  else setText(e.target.value);
                }}
                onKeyDown={onFieldKey}
              />
              <span className="ta-hint">
                {value ? (
                  <>
                    <Kbd>Enter</Kbd> {logMode ? "to log it" : "to add"}
                  </>
                ) : (
                  <>
                    <Kbd>Esc</Kbd> to close
                  </>
                )}
              </span>
            </div>
            {!logMode && (
              <>
                <GoalSuggestionList state={suggestions} className="ta-suggestions" />
                {text.trim() && <ReadingChips chips={view.chips} />}
                {text.trim() && view.note && <p className="ta-note-line">{view.note}</p>}
              </>
            )}
            {logMode && (
              <div className="ta-log">
                <textarea
                  className="ta-note"
                  aria-label="Note"
                  placeholder="How did it go? (optional)"
                  maxLength={NOTE_MAX}
                  value={log.note}
                  onChange={(e) => setLog({ ...log, note: e.target.value })}
                  onKeyDown={(e) => {
                    if (!isFieldEnter(e) || e.shiftKey) return;
                    e.preventDefault();
                    logIt();
                  }}
                />
                <div className="ta-pickers">
                  <label>
                    When
                    <select value={log.time} onChange={(e) => setLog({ ...log, time: e.target.value })} onKeyDown={stopEscape}>
                      {timeChoices.map((c, i) => (
                        <option key={c.label} value={i === 0 ? "" : c.time}>
                          {c.label}
                        </option>
                      ))}
                    </select>
                  </label>
                  <label>
                    How long
                    <select value={log.length} onChange={(e) => setLog({ ...log, length: e.target.value })} onKeyDown={stopEscape}>
                      <option value="">Not set</option>
                      {LOG_LENGTHS.map((m) => (
                        <option key={m} value={String(m)}>
                          {m} minutes
                        </option>
                      ))}
                    </select>
                  </label>
                  <label>
                    Category
                    <select value={log.categoryId} onChange={(e) => setLog({ ...log, categoryId: e.target.value })} onKeyDown={stopEscape}>
                      <option value="">No category</option>
                      {categories.map((c) => (
                        <option key={c.id} value={String(c.id)}>
                          {c.name}
                        </option>
                      ))}
                    </select>
                  </label>
                  {goalChoices.length > 1 && (
                    <label>
                      Goal
                      <select value={log.goalId} onChange={(e) => setLog({ ...log, goalId: e.target.value })} onKeyDown={stopEscape}>
                        {goalChoices.map((g) => (
                          <option key={g.value} value={g.value}>
                            {g.label}
                          </option>
                        ))}
                      </select>
                    </label>
                  )}
                </div>
                <button type="button" className="ta-log-it" onClick={logIt} disabled={saving}>
                  Log it
                </button>
              </div>
            )}
            {problem && (
              <p className="ta-problem" role="alert">
                {problem}
              </p>
            )}
            {!logMode && choice && <ReadingChoices choice={choice} busy={saving} onPick={(picked) => void add(picked)} />}
            <button
              type="button"
              className="ta-switch"
              onClick={() => {
                setLogMode(!logMode);
                setProblem("");
                setChoice(null);
                focusField();
              }}
            >
              {logMode ? "Add a task instead" : "I already did this"}
            </button>
          </>
        )}
        {!logMode && (
          <section className="ta-list" aria-label="Today's list" onKeyDown={onListKey}>
            {listFailed ? (
              <p className="ta-muted">Your tasks could not be read just now. Try again in a moment.</p>
            ) : rows && groups.length === 0 ? (
              <p className="ta-muted">Nothing scheduled. Add a task above.</p>
            ) : expanded ? (
              groups.map((g) => (
                <div key={`${g.key}-${g.label}`} className="ta-group">
                  <h3 className="ta-group-label">{g.label}</h3>
                  <ul>{g.rows.map((r) => row(r.task, r.when))}</ul>
                </div>
              ))
            ) : (
              <ul>{collapsedRows(groups).map((r) => row(r.task, r.collapsedWhen))}</ul>
            )}
            {more && (
              <button type="button" className="ta-more" onClick={() => setExpanded(!expanded)}>
                {more}
              </button>
            )}
          </section>
        )}
      </div>
    </div>
  );
}

class Problem extends Error {}

function stopEscape(e: React.KeyboardEvent) {
  if (e.key === "Escape") e.preventDefault();
}
