// The week card in four steps: write everything down, place each thing in this week, later or someday, pick the
// week's three, and add an if-then plan; then the week save.
import { useEffect, useRef, useState } from "react";
import { Button } from "../../kit";
import { daysBetween, WEEKDAYS, weekdayOf } from "../calendar/days";
import { clockText, dayLabel } from "../calendar/dayWords";
import { typedClock } from "../../state/clock";
import { taskApi } from "../taskApi";
import type { Task } from "../types";
import { CardFrame, HALF_FILLED, IfThenRow, Problem, SeeLastWeek, skip, useSave, type Receipt } from "./cardFrame";
import type { PlanningState } from "./planningText";
import {
  BUCKETS,
  MOST_THINGS,
  TEXT_LIMIT,
  buildRows,
  dayOf,
  keptPicks,
  splitThings,
  weekInput,
  weekSummary,
  type Bucket,
  type Reading,
  type WeekRow,
} from "./weekPlan";

const SAVE_FAILED = "That plan could not be saved. Nothing was changed. Try again.";
const STEP_TITLES = [
  "Everything on your mind",
  "When does each one belong?",
  "Which three matter most this week?",
  "Anything likely to get in the way?",
];

function dateNote(row: WeekRow, today: string): string {
  const day = dayOf(row);
  if (!day) return "";
  const time = row.dueTime ? `, ${clockText(row.dueTime)}` : "";
  if (day < today) return `was ${dayLabel(day, today)}`;
  const ahead = daysBetween(today, day);
  const word =
    ahead === 0 ? "Today" : ahead === 1 ? "Tomorrow" : ahead <= 6 ? WEEKDAYS[weekdayOf(day)] : dayLabel(day, today);
  return word + time;
}

const countLine = (n: number) => (n === 0 ? "Nothing yet." : n === 1 ? "1 thing" : `${n} things`);

export function WeekCard({
  state,
  leaving,
  onClosed,
  onSaved,
}: {
  state: PlanningState;
  leaving: boolean;
  onClosed(): void;
  onSaved(receipt: Receipt): void;
}) {
  const [step, setStep] = useState(1);
  const [text, setText] = useState("");
  const [tasks, setTasks] = useState<Task[]>([]);
  const [rows, setRows] = useState<WeekRow[]>([]);
  const [picks, setPicks] = useState<string[]>([]);
  const [pickNote, setPickNote] = useState("");
  const [when, setWhen] = useState("");
  const [then, setThen] = useState("");
  const [asking, setAsking] = useState(false);
  const readings = useRef(new Map<string, Reading | null>());
  // The person's tasks as the card read them when it opened; the rows wait for that read, so a line naming a task
  // still places that task when Next comes before the list.
  const taskRead = useRef<Promise<Task[]>>(Promise.resolve([]));
  const title = useRef<HTMLHeadingElement>(null);
  const area = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    taskRead.current = taskApi
      .list({ view: "all" })
      .then((list) => list.rows)
      .catch(() => []);
    void taskRead.current.then(setTasks);
    if (document.activeElement === document.body) area.current?.focus();
  }, []);

  const things = splitThings(text);
  const over = things.length > MOST_THINGS;
  const weekTasks = tasks.filter(
    (t) => t.parentId === null && ["todo", "in_progress", "waiting"].includes(t.status) && (!t.dueDate || t.dueDate <= state.weekEnd),
  );
  const canNext = !over && (things.length > 0 || weekTasks.length > 0);
  const { busy, problem, setProblem, save } = useSave(SAVE_FAILED, onSaved);

  const goTo = (next: number) => {
    setProblem("");
    setPickNote("");
    setStep(next);
    window.setTimeout(() => title.current?.focus(), 0);
  };
  const buildAndPlace = async () => {
    const fresh = things.slice(0, MOST_THINGS).filter((line) => !readings.current.has(line));
    await Promise.all(
      fresh.map((line) =>
        taskApi
          .parseWhen(line)
          .then((reading) => readings.current.set(line, reading as Reading))
          .catch(() => readings.current.set(line, null)),
      ),
    );
    const built = buildRows(things, readings.current, await taskRead.current, state.weekEnd, rows);
    setRows(built);
    setPicks((p) => keptPicks(p, built));
    goTo(2);
  };
  const place = (key: string, bucket: Bucket) => {
    const next = rows.map((r) => (r.key === key ? { ...r, bucket } : r));
    setRows(next);
    setPicks(keptPicks(picks, next));
  };
  const pickDay = (key: string, day: string) => setRows(rows.map((r) => (r.key === key ? { ...r, picked: day } : r)));
  const togglePick = (key: string) => {
    setPickNote("");
    if (picks.includes(key)) return setPicks(picks.filter((k) => k !== key));
    if (picks.length >= 3) return setPickNote("Three is the most. Take one off first.");
    setPicks([...picks, key]);
  };
  const halfFilled = !when.trim() !== !then.trim();
  const primary = () => {
    if (busy) return;
    if (step === 1) return canNext ? void buildAndPlace() : undefined;
    if (step < 4) return goTo(step + 1);
    if (halfFilled) return setProblem(HALF_FILLED);
    if ([...when.trim()].length > 200 || [...then.trim()].length > 200)
      return setProblem("Each half is up to 200 characters.");
    void save("planning_save_week", weekInput(rows, picks, when, then));
  };
  const wrote = text.trim() !== "" || picks.length > 0 || when.trim() !== "" || then.trim() !== "";
  const skipCard = () => (wrote && !asking ? setAsking(true) : skip("week", onClosed));

  const inWeek = rows.filter((r) => r.bucket === "week");
  const written = rows.filter((r) => r.written);
  const listed = rows.filter((r) => !r.written);

  const rowView = (row: WeekRow) => (
    <div className="pl-row" key={row.key}>
      <span>{row.title}</span>
      <span className="pl-sub">{dateNote(row, state.today)}</span>
      <select aria-label={`Where ${row.title} belongs`} value={row.bucket} onChange={(e) => place(row.key, e.target.value as Bucket)}>
        {BUCKETS.map((b) => (
          <option key={b.value} value={b.value}>
            {b.label}
          </option>
        ))}
      </select>
      {row.candidates.length > 0 && !dayOf(row) && (
        <div className="pl-chips">
          <span className="pl-sub">Which day did you mean?</span>
          {row.candidates.map((day) => (
            <button type="button" key={day} className="pl-chip" onClick={() => pickDay(row.key, day)}>
              {dayLabel(day, state.today)}
            </button>
          ))}
        </div>
      )}
    </div>
  );

  return (
    <CardFrame label="Plan your week" leaving={leaving} onEscape={skipCard} onEnter={primary}>
      <div className="pl-head">
        <h3 className="pl-title" ref={title} tabIndex={-1}>
          {STEP_TITLES[step - 1]}
        </h3>
        <span className="pl-sub" aria-label={`Step ${step} of 4`}>
          Step {step} of 4 {[1, 2, 3, 4].map((n) => (n <= step ? "●" : "○")).join("")}
        </span>
        {step === 1 && <SeeLastWeek today={state.today} weekStart={state.weekStart} />}
        <Button size="sm" variant="quiet" onClick={skipCard}>
          Skip planning
        </Button>
      </div>
      {asking && (
        <div className="pl-foot" role="alertdialog" aria-label="Skip, and lose what you wrote?">
          <span>Skip, and lose what you wrote?</span>
          <Button size="sm" variant="quiet" onClick={() => skip("week", onClosed)}>
            Skip
          </Button>
          <Button size="sm" variant="quiet" onClick={() => setAsking(false)}>
            Keep planning
          </Button>
        </div>
      )}
      {step === 1 && (
        <>
          <p className="pl-sub">One thing on each line. You can dictate it too: each sentence becomes its own line.</p>
          <textarea
            ref={area}
            rows={6}
            maxLength={TEXT_LIMIT}
            aria-label="Everything on your mind, one thing on each line"
            placeholder={`Investor update\nCall the bank Friday ${typedClock(15 * 60)}\nBook Goa flights`}
            value={text}
            onChange={(e) => {
              setText(e.target.value);
              setAsking(false);
            }}
          />
          {over ? (
            <p className="pl-problem">
              That is more than one plan holds ({MOST_THINGS}). Take some out, or keep them for another week.
            </p>
          ) : (
            <p className="pl-sub">{countLine(things.length)}</p>
          )}
        </>
      )}
      {step === 2 && (
        <div className="pl-rows">
          {rows.length === 0 && <p>Nothing to place yet. Go back and write a few things.</p>}
          {written.length > 0 && listed.length > 0 && <p className="pl-lbl">What you wrote</p>}
          {written.map(rowView)}
          {listed.length > 0 && <p className="pl-lbl">Already in your list</p>}
          {listed.map(rowView)}
          {rows.length > 0 && (
            <p className="pl-sub">Which of these has a real deadline, and which only feels urgent?</p>
          )}
          {inWeek.some((r) => !dayOf(r)) && (
            <p className="pl-sub">A thing with no day that goes in This week gets {dayLabel(state.weekEnd, state.today)} as its day.</p>
          )}
        </div>
      )}
      {step === 3 && (
        <div className="pl-picks">
          {inWeek.length === 0 && <p>Nothing is in This week yet. Go back to put some things there, or move on.</p>}
          {inWeek.map((row) => {
            const at = picks.indexOf(row.key);
            return (
              <button
                type="button"
                key={row.key}
                className={at >= 0 ? "pl-pick pl-pick-on" : "pl-pick"}
                aria-pressed={at >= 0}
                onClick={() => togglePick(row.key)}
              >
                {at >= 0 && <span className="pl-num">{at + 1}</span>} {row.title}
              </button>
            );
          })}
          {pickNote && <p className="pl-problem">{pickNote}</p>}
        </div>
      )}
      {step === 4 && (
        <>
          <IfThenRow
            when={when}
            then={then}
            onWhen={setWhen}
            onThen={setThen}
            placeholders={["a client calls during my morning slot", "call back at 12"]}
          />
          <p className="pl-sub">
            One plan like this helps; many at once get in each other's way, so the app keeps two at most.
          </p>
          <p>{weekSummary(rows, keptPicks(picks, rows).length)}</p>
        </>
      )}
      <Problem text={problem} />
      <div className="pl-foot">
        {step > 1 && (
          <Button size="sm" variant="quiet" onClick={() => goTo(step - 1)}>
            Back
          </Button>
        )}
        <Button
          size="sm"
          variant="primary"
          disabled={busy || (step === 1 && !canNext) || (step === 4 && halfFilled)}
          onClick={primary}
        >
          {step === 4 ? "Start the week" : "Next"}
        </Button>
      </div>
    </CardFrame>
  );
}
