// The morning card: what becomes of the tasks left from earlier days, today's three, a start time (or a time box
// for each of the three), and an if-then plan; "Start my day" sends the day save.
import { useEffect, useMemo, useState } from "react";
import { Button } from "../../kit";
import { invoke } from "../../transport";
import { addDays, minuteOfDay, timeText } from "../calendar/days";
import { clockText, dayLabel } from "../calendar/dayWords";
import { localNow, taskApi } from "../taskApi";
import type { Task } from "../types";
import {
  AnotherTask,
  CardFrame,
  HALF_FILLED,
  IfThenRow,
  Problem,
  SeeLastWeek,
  TASKS_UNREAD,
  skip,
  useSave,
  type Receipt,
} from "./cardFrame";
import {
  BOX_LENGTHS,
  OTHER_TASKS,
  boxesOverlap,
  dayInput,
  defaultBoxes,
  earlierTasks,
  ifThen,
  inTaskOrder,
  isOpenTopLevel,
  lengthText,
  morningCandidates,
  preselected,
  slotsLeft,
  startChips,
  type Box,
  type Carry,
} from "./dayPlan";
import { picksLine, type PlanningState } from "./planningText";

const SAVE_FAILED = "That plan could not be saved. Nothing was changed. Try again.";
const PASSED = "That time has passed. Pick a later one.";

export interface DaySaved {
  receipt: Receipt;
  starts: Map<number, string>;
  titles: Map<number, string>;
}

interface Loaded {
  open: Task[];
  done: Task[];
  weekThree: number[];
}

function greeting(state: PlanningState): string {
  const part = state.minute < 720 ? "Good morning" : "Good afternoon";
  return `${part}${state.name ? `, ${state.name}.` : "."} Plan today?`;
}

const passed = (time: string | null) => time !== null && (minuteOfDay(time) ?? 0) < (minuteOfDay(localNow()) ?? 0);

export function MorningCard({
  state,
  manual,
  leaving,
  onClosed,
  onSaved,
}: {
  state: PlanningState;
  manual: boolean;
  leaving: boolean;
  onClosed(): void;
  onSaved(saved: DaySaved): void;
}) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [readProblem, setReadProblem] = useState("");
  const [carry, setCarry] = useState<Map<number, { action: Carry; to: string }>>(new Map());
  const [picks, setPicks] = useState<number[]>([]);
  const [added, setAdded] = useState<number[]>([]);
  const [pickNote, setPickNote] = useState("");
  const [start, setStart] = useState<string | null>(null);
  const [boxes, setBoxes] = useState<Box[]>([]);
  const [when, setWhen] = useState("");
  const [then, setThen] = useState("");
  const tomorrow = addDays(state.today, 1);

  useEffect(() => {
    const plan = invoke<{ top1: number | null; top2: number | null; top3: number | null } | null>("plan_get", {
      kind: "week",
      startsOn: state.weekStart,
    }).catch(() => null);
    Promise.all([taskApi.list({ view: "all" }), taskApi.list({ view: "done", limit: 40 }), plan])
      .then(([open, done, week]) => {
        const weekThree = week ? [week.top1, week.top2, week.top3].filter((id): id is number => typeof id === "number") : [];
        setLoaded({ open: open.rows, done: done.rows, weekThree });
      })
      .catch(() => setReadProblem(TASKS_UNREAD));
  }, [state.weekStart]);

  const slots = loaded ? slotsLeft(loaded.done, state.today) : 3;
  const earlier = useMemo(() => (loaded ? earlierTasks(loaded.open, state.today) : null), [loaded, state.today]);
  const leavingIds = new Set([...carry].filter(([, c]) => c.action !== "keep").map(([id]) => id));
  const candidates = useMemo(() => {
    if (!loaded) return [];
    const chips = morningCandidates(loaded.open, state.today, state.tomorrowFirst, loaded.weekThree);
    const extra = loaded.open.filter((t) => added.includes(t.id) && !chips.some((c) => c.id === t.id));
    return [...chips, ...extra];
  }, [loaded, state.today, state.tomorrowFirst, added]);
  const others = loaded
    ? inTaskOrder(loaded.open.filter(isOpenTopLevel))
        .filter((t) => !candidates.some((c) => c.id === t.id))
        .slice(0, OTHER_TASKS)
    : [];

  // The preselection, once the lists are in.
  useEffect(() => {
    if (!loaded) return;
    const chips = morningCandidates(loaded.open, state.today, state.tomorrowFirst, loaded.weekThree);
    setPicks(preselected(chips, state.tomorrowFirst, loaded.weekThree, slots));
  }, [loaded]);
  // The boxes follow the picks: a new pick gets the next slot after the last one.
  useEffect(() => {
    if (state.style !== "boxes") return;
    setBoxes((current) => {
      const fresh = defaultBoxes(state.minute, picks.length);
      return picks.map((_, at) => current[at] ?? fresh[at]);
    });
  }, [picks.length, state.style, state.minute]);

  const { busy, problem, setProblem, save } = useSave(SAVE_FAILED, (receipt) => {
    const titles = new Map((loaded?.open ?? []).map((t) => [t.id, t.title]));
    const starts = new Map<number, string>();
    picks.forEach((id, at) => {
      const s = state.style === "boxes" ? boxes[at]?.start : at === 0 ? start : null;
      if (s) starts.set(id, s);
    });
    onSaved({ receipt, starts, titles });
  });

  const toggle = (id: number) => {
    setPickNote("");
    if (picks.includes(id)) return setPicks(picks.filter((p) => p !== id));
    if (picks.length >= slots) return setPickNote("That is the most. Take one off first.");
    setPicks([...picks, id]);
  };
  const setCarryOf = (id: number, action: Carry, to = tomorrow) => {
    const next = new Map(carry);
    next.set(id, { action, to });
    setCarry(next);
    if (action !== "keep") setPicks((p) => p.filter((x) => x !== id));
  };

  const halves = ifThen(when, then);
  const timePassed = state.style === "boxes" ? boxes.some((b) => passed(b.start)) : passed(start);
  const startDay = () => {
    if (!loaded || busy) return;
    if (halves === "half") return setProblem(HALF_FILLED);
    if (timePassed) return setProblem(PASSED);
    const rows = (earlier?.shown ?? []).map((task) => ({
      task,
      action: carry.get(task.id)?.action ?? "keep",
      to: carry.get(task.id)?.to ?? tomorrow,
    }));
    void save(
      "planning_save_day",
      dayInput({ carried: rows, picks, style: state.style, start, boxes, when, then }),
    );
  };
  const skipCard = () => (manual ? onClosed() : skip("morning", onClosed));

  return (
    <CardFrame label="Plan your day" leaving={leaving} onEscape={skipCard} onEnter={startDay}>
      <div className="pl-head">
        <h3 className="pl-title">{greeting(state)}</h3>
        <SeeLastWeek today={state.today} weekStart={state.weekStart} />
        <Button size="sm" variant="quiet" onClick={skipCard}>
          {manual ? "Close" : "Not today"}
        </Button>
      </div>
      <Problem text={readProblem} />
      {earlier && earlier.shown.length > 0 && (
        <div className="pl-rows">
          <p className="pl-lbl">{earlier.label}</p>
          {earlier.shown.map((task) => {
            const choice = carry.get(task.id) ?? { action: "keep" as Carry, to: tomorrow };
            return (
              <div className="pl-row" key={task.id}>
                <span>{task.title}</span>
                <span className="pl-sub">was {dayLabel(task.dueDate as string, state.today)}</span>
                <select
                  aria-label={`What to do with ${task.title}`}
                  value={choice.action}
                  onChange={(e) => setCarryOf(task.id, e.target.value as Carry, choice.to)}
                >
                  <option value="keep">Keep</option>
                  <option value="move">Move</option>
                  <option value="let_go">Let go</option>
                </select>
                {choice.action === "move" && (
                  <label className="pl-sub">
                    Move it to{" "}
                    <input
                      type="date"
                      aria-label={`Move ${task.title} to`}
                      min={tomorrow}
                      value={choice.to}
                      onChange={(e) => setCarryOf(task.id, "move", e.target.value || tomorrow)}
                    />
                  </label>
                )}
              </div>
            );
          })}
          {earlier.more > 0 && (
            <p className="pl-sub">
              {earlier.more === 1 ? "1 more is in From earlier." : `${earlier.more} more are in From earlier.`}
            </p>
          )}
          {[...carry.values()].some((c) => c.action === "let_go") && (
            <p className="pl-sub">Let go puts it in Someday. Nothing is deleted.</p>
          )}
        </div>
      )}
      <p className="pl-lbl">Today's three</p>
      {slots === 0 ? (
        <p>All three are already done today.</p>
      ) : (
        <>
          <p className="pl-sub">
            {picksLine(slots)}
          </p>
          <div className="pl-picks">
            {candidates.map((task) => {
              const at = picks.indexOf(task.id);
              const gone = leavingIds.has(task.id);
              return (
                <button
                  type="button"
                  key={task.id}
                  className={at >= 0 ? "pl-pick pl-pick-on" : "pl-pick"}
                  aria-pressed={at >= 0}
                  disabled={gone}
                  title={gone ? "Moved to another day or let go" : undefined}
                  onClick={() => toggle(task.id)}
                >
                  {at >= 0 && <span className="pl-num">{at + 1}</span>} {task.title}
                </button>
              );
            })}
            <AnotherTask
              others={others}
              onPick={(id) => {
                setAdded([...added, id]);
                toggle(id);
              }}
            />
          </div>
          {pickNote && <p className="pl-problem">{pickNote}</p>}
        </>
      )}
      {picks.length > 0 && state.style !== "boxes" && (
        <StartChoice minute={state.minute} start={start} onStart={setStart} />
      )}
      {picks.length > 0 && state.style === "boxes" && (
        <BoxesChoice
          picks={picks}
          titles={new Map((loaded?.open ?? []).map((t) => [t.id, t.title]))}
          boxes={boxes}
          onBoxes={setBoxes}
        />
      )}
      <p className="pl-lbl">Anything likely to get in the way?</p>
      <IfThenRow
        when={when}
        then={then}
        onWhen={setWhen}
        onThen={setThen}
        placeholders={["Email pulls me in", "reply after 10:30"]}
      />
      <Problem text={problem} />
      <div className="pl-foot">
        <Button
          size="sm"
          variant="primary"
          disabled={!loaded || busy || halves === "half" || timePassed}
          onClick={startDay}
        >
          Start my day
        </Button>
      </div>
    </CardFrame>
  );
}

function StartChoice({
  minute,
  start,
  onStart,
}: {
  minute: number;
  start: string | null;
  onStart(time: string | null): void;
}) {
  const chips = startChips(minute);
  return (
    <div className="pl-slot">
      <p className="pl-lbl">When will you start the first one?</p>
      <div className="pl-chips">
        {chips.map((chip) => (
          <button
            type="button"
            key={chip.time}
            className={start === chip.time ? "pl-chip pl-chip-on" : "pl-chip"}
            aria-pressed={start === chip.time}
            onClick={() => onStart(start === chip.time ? null : chip.time)}
          >
            {chip.afterLunch ? `After lunch, ${clockText(chip.time)}` : clockText(chip.time)}
          </button>
        ))}
        <label className="pl-time">
          Pick a time{" "}
          <input
            type="time"
            aria-label="Pick a time"
            value={start ?? ""}
            onChange={(e) => onStart(e.target.value || null)}
          />
        </label>
      </div>
      {passed(start) && <p className="pl-problem">{PASSED}</p>}
    </div>
  );
}

function BoxesChoice({
  picks,
  titles,
  boxes,
  onBoxes,
}: {
  picks: number[];
  titles: Map<number, string>;
  boxes: Box[];
  onBoxes(boxes: Box[]): void;
}) {
  const change = (at: number, box: Partial<Box>) => onBoxes(boxes.map((b, i) => (i === at ? { ...b, ...box } : b)));
  return (
    <div className="pl-slot">
      <p className="pl-lbl">Give each of the three a time</p>
      {picks.map((id, at) => {
        const title = titles.get(id) ?? "";
        const box = boxes[at] ?? { start: timeText(540), minutes: 60 };
        const lengths = BOX_LENGTHS.includes(box.minutes) ? BOX_LENGTHS : [...BOX_LENGTHS, box.minutes];
        return (
          <div className="pl-slotrow" key={id}>
            <span className="pl-num">{at + 1}</span> <span>{title}</span>
            <input
              type="time"
              className="pl-time"
              aria-label={`Start time for ${title}`}
              value={box.start}
              onChange={(e) => e.target.value && change(at, { start: e.target.value })}
            />
            <select
              className="pl-len"
              aria-label={`How long for ${title}`}
              value={box.minutes}
              onChange={(e) => change(at, { minutes: Number(e.target.value) })}
            >
              {lengths.map((m) => (
                <option key={m} value={m}>
                  {lengthText(m)}
                </option>
              ))}
            </select>
          </div>
        );
      })}
      {boxesOverlap(boxes) && <p className="pl-problem">Two of these share some time.</p>}
      {boxes.some((b) => passed(b.start)) && <p className="pl-problem">A time has passed. Pick a later one.</p>}
    </div>
  );
}
