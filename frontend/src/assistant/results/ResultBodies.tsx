// The bodies of the result cards other than plain task rows: goals, one goal with its next tasks, reminders, free
// times, a week's figures, a task's history, dictations, prompts (with their copy button) and snippets. The
// entries list is shared with the "Send this once" card.
import { useEffect, useRef, useState } from "react";
import { Badge, cx, Icon } from "../../kit";
import { invoke } from "../../transport";
import type { CardActions } from "../cards";
import { TaskRowList } from "./TaskRows";
import {
  goalColour,
  type CardModel,
  type EntryModel,
  type Figure,
  type GoalModel,
  type PromptModel,
  type SingleGoal,
} from "./resultModel";

export function ResultBody({ model, cards }: { model: CardModel; cards: CardActions }) {
  switch (model.kind) {
    case "goals":
      return (
        <ul className="ac-goals">
          {model.goals.map((goal) => (
            <GoalItem key={goal.id} goal={goal} names />
          ))}
        </ul>
      );
    case "goal":
      return <OneGoal goal={model.goal} cards={cards} />;
    case "reminders":
      return (
        <ul className="ac-rems">
          {model.reminders.map((item) => (
            <li key={item.id} className="ac-rem">
              <Icon name="bell" className="ac-rem-icon" />
              <div className="tk-row-text">
                <span className="ac-row-title">{item.title}</span>
                <span className="tk-meta">
                  <span className="tk-meta-item">{item.summary}</span>
                  {item.next && <span className="tk-meta-item">{item.next}</span>}
                </span>
              </div>
              {item.paused && <Badge>Paused</Badge>}
            </li>
          ))}
        </ul>
      );
    case "slots":
      return (
        <ul className="ac-rems">
          {model.slots.map((slot, i) => (
            <li key={i} className="ac-slot">
              <Icon name="clock" className="ac-rem-icon" />
              <span className="ac-slot-text">{slot.text}</span>
              <span className="ac-slot-day">{slot.day}</span>
              <span className="ac-slot-len">{slot.length}</span>
            </li>
          ))}
        </ul>
      );
    case "week":
      return (
        <div className="ac-week">
          {model.week.paragraph && <p className="ac-pace">{model.week.paragraph}</p>}
          <Figures figures={model.week.figures} />
          {model.week.began.length > 0 && (
            <Figures figures={model.week.began} className="ac-figures-small" label="How the done ones began" />
          )}
          {model.week.busiest && <p className="ac-fine">{model.week.busiest}</p>}
        </div>
      );
    case "info":
      return (
        <div className="ac-week">
          {model.info.row && <TaskRowList rows={[model.info.row]} cards={cards} strike={false} />}
          <Figures figures={model.info.figures} className="ac-figures-small ac-figures-text" label="Its dates" />
        </div>
      );
    case "dictations":
      return <EntriesList entries={model.entries} label="Your dictations" />;
    case "prompts":
      return (
        <ul className="ac-prompts" aria-label="Your prompts">
          {model.prompts.map((prompt) => (
            <PromptItem key={prompt.id} prompt={prompt} />
          ))}
        </ul>
      );
    case "snippets":
      return (
        <ul className="ac-prompts" aria-label="Your snippets">
          {model.snippets.map((snippet, i) => (
            <li key={i} className="ac-prompt">
              <Icon name="chevrons" className="ac-rem-icon" />
              <div className="tk-row-text">
                <span className="ac-row-title">{snippet.trigger}</span>
                <span className="ac-prompt-first">{snippet.first}</span>
              </div>
            </li>
          ))}
        </ul>
      );
    default:
      return null;
  }
}

function GoalItem({ goal, names, said }: { goal: GoalModel; names: boolean; said?: SingleGoal["said"] }) {
  const top = names ? goal.name : said?.counts ? "" : goal.counts;
  const left = said?.left ? "" : goal.left;
  const colour = goalColour(goal.colour);
  return (
    <li className="ac-goal">
      {(top || left) && (
        <div className="ac-goal-top">
          <Icon name="flag" style={{ color: colour }} />
          <span className="ac-goal-name">{top}</span>
          {left && <span className="ac-goal-left">{left}</span>}
        </div>
      )}
      <div className="ac-bar" role="img" aria-label={goal.counts}>
        <div style={{ width: `${Math.round(goal.share * 100)}%`, background: colour }} />
      </div>
      <div className="ac-goal-sub">
        {names && <span>{goal.counts}</span>}
        {goal.finish && <span>Finish by {goal.finish}</span>}
      </div>
    </li>
  );
}

function OneGoal({ goal, cards }: { goal: SingleGoal; cards: CardActions }) {
  return (
    <div className="ac-goal-one">
      <ul className="ac-goals">
        <GoalItem goal={goal} names={false} said={goal.said} />
      </ul>
      {goal.paceText && !goal.said.pace && <p className="ac-pace">{goal.paceText}</p>}
      {goal.next.length > 0 && (
        <div className="ac-group">
          <h4 className="ac-group-title">Next</h4>
          <TaskRowList rows={goal.next} cards={cards} strike={false} />
        </div>
      )}
    </div>
  );
}

function Figures({ figures, className, label }: { figures: Figure[]; className?: string; label?: string }) {
  return (
    <dl className={cx("ac-figures", className)} aria-label={label}>
      {figures.map((figure) => (
        <div key={figure.id} className="ac-figure">
          <dt className="ac-figure-l">{figure.label}</dt>
          <dd className="ac-figure-n">
            {figure.text}
            {figure.note && <span className="ac-figure-note">{figure.note}</span>}
          </dd>
        </div>
      ))}
    </dl>
  );
}

/** Entries of material; a long one opens and closes on its own. */
export function EntriesList({ entries, label }: { entries: readonly EntryModel[]; label: string }) {
  const [open, setOpen] = useState<ReadonlySet<number>>(new Set());
  const toggle = (i: number) => {
    const next = new Set(open);
    if (next.has(i)) next.delete(i);
    else next.add(i);
    setOpen(next);
  };
  return (
    <ul className="ac-entries" aria-label={label}>
      {entries.map((entry, i) => {
        const head = (
          <span className="ac-entry-head">
            <span className="ac-entry-when">{entry.when}</span>
            {entry.app && <Badge>{entry.app}</Badge>}
            {entry.more && <span className="ac-entry-more">{open.has(i) ? "Show less" : "Show all"}</span>}
          </span>
        );
        return (
          <li key={i} className="ac-entry">
            {entry.more ? (
              <button type="button" className="ac-entry-btn" aria-expanded={open.has(i)} onClick={() => toggle(i)}>
                {head}
                <span className={cx("ac-entry-text", !open.has(i) && "is-clamped")}>
                  {open.has(i) ? entry.text : entry.first || entry.text}
                </span>
              </button>
            ) : (
              <div className="ac-entry-btn is-plain">
                {head}
                <span className="ac-entry-text">{entry.text}</span>
              </div>
            )}
          </li>
        );
      })}
    </ul>
  );
}

function PromptItem({ prompt }: { prompt: PromptModel }) {
  return (
    <li className="ac-prompt">
      <Icon name="note" className="ac-rem-icon" />
      <div className="tk-row-text">
        <span className="ac-row-title">{prompt.title}</span>
        <span className="ac-prompt-first">{prompt.first}</span>
        {prompt.tags.length > 0 && (
          <span className="ac-prompt-tags">
            {prompt.tags.map((tag) => (
              <Badge key={tag}>{tag}</Badge>
            ))}
          </span>
        )}
      </div>
      <div className="ac-prompt-opts" role="group" aria-label={`Options for ${prompt.title}`}>
        <CopyButton id={prompt.id} title={prompt.title} />
      </div>
    </li>
  );
}

export const COPY_SHOWN_MS = 1800;
export const COPIED = "Copied";
export const NOT_COPIED = "That could not be copied.";

type CopyState = "idle" | "done" | "failed";

export function CopyButton({ id, title }: { id: number; title: string }) {
  const [state, setState] = useState<CopyState>("idle");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = async () => {
    if (timer.current) clearTimeout(timer.current);
    let outcome: CopyState;
    try {
      await invoke("use_prompt", { id, mode: "copy" });
      outcome = "done";
    } catch {
      outcome = "failed";
    }
    setState(outcome);
    timer.current = setTimeout(() => setState("idle"), COPY_SHOWN_MS);
  };
  const label = state === "done" ? COPIED : state === "failed" ? NOT_COPIED : `Copy this prompt: ${title}`;
  return (
    <>
      <button
        type="button"
        className={cx("as-opt", state === "done" && "is-done")}
        aria-label={label}
        title={state === "idle" ? "Copy this prompt" : label}
        onClick={() => void copy()}
      >
        <Icon name={state === "done" ? "check" : "copy"} />
      </button>
      <span className="ac-sr" role="status">
        {state === "done" ? COPIED : state === "failed" ? NOT_COPIED : ""}
      </span>
    </>
  );
}
