// The week report of one week: the bar to step between weeks and to compare with the week before, then four
// tiles, how the finished tasks began, the categories and goals, planned time and the paragraph. Its host keeps
// the week; the view keeps the compare switch and the last reply. It asks again when the week or the switch
// changes, when its page is shown again and on "vx-tasks-changed"; only the newest request's answer is used.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Icon, SectionCard, Toggle } from "../../kit";
import { usePageShown } from "../../frame/PageKeep";
import { plainSentence } from "../plainSentence";
import { localToday, TASKS_CHANGED } from "../taskApi";
import { paletteColour } from "./palette";
import { weekApi, type WeekReport, type WeekReports } from "./weekApi";
import {
  beganTitle,
  canStepBack,
  canStepForward,
  compareLabel,
  compareNote,
  durationText,
  goalDoneText,
  percent,
  previousPrefix,
  rangeText,
  relativeOf,
  share,
  stepWeek,
  stillOpenText,
  TILE_LABELS,
  tiles,
  timeBlockNote,
  timeNote,
  weekName,
  weeksAgo,
  type Relative,
} from "./weekMath";
import "./weekReport.css";

export const REPORT_FALLBACK = "The report could not be read just now. Try again in a moment.";

export interface WeekReportViewProps {
  /** The Monday shown. */
  weekStart: string;
  onWeek(weekStart: string): void;
  /** Today's local date; the clock's by default. */
  today?: string;
}

export function WeekReportView({ weekStart, onWeek, today = localToday() }: WeekReportViewProps) {
  const [compare, setCompare] = useState(false);
  const [reply, setReply] = useState<WeekReports | null>(null);
  const [failure, setFailure] = useState("");
  const requests = useRef(0);

  const load = useCallback(() => {
    const number = ++requests.current;
    weekApi.week(weekStart, compare).then(
      (answer) => {
        if (number !== requests.current) return;
        setReply(answer);
        setFailure("");
      },
      (reason) => {
        if (number === requests.current) setFailure(plainSentence(reason, REPORT_FALLBACK));
      },
    );
  }, [weekStart, compare]);

  useEffect(load, [load]);
  usePageShown(load);
  useEffect(() => {
    window.addEventListener(TASKS_CHANGED, load);
    return () => window.removeEventListener(TASKS_CHANGED, load);
  }, [load]);

  const ago = weeksAgo(weekStart, today);
  const report = reply?.week ?? null;
  const relative = relativeOf(report?.weekStart === weekStart ? report.relative : undefined, ago);
  const bar = (
    <WeekBar
      weekStart={weekStart}
      today={today}
      relative={relative}
      ago={ago}
      compare={compare}
      onCompare={setCompare}
      onWeek={onWeek}
    />
  );

  if (failure && !report) {
    return (
      <div className="wr-view">
        {bar}
        <div className="k-alert k-alert-danger wr-failure" role="alert">
          <Icon name="warning" size={15} />
          <span>{failure}</span>
          <Button size="sm" onClick={load}>
            Try again
          </Button>
        </div>
      </div>
    );
  }
  if (!report) {
    return (
      <div className="wr-view">
        {bar}
        <div className="wr-tiles" aria-busy="true">
          {TILE_LABELS.map((label) => (
            <div key={label} className="wr-tile">
              <span className="wr-tile-label">{label}</span>
              <span className="k-skel wr-skel-number" />
            </div>
          ))}
        </div>
      </div>
    );
  }
  if (report.scheduled === 0 && report.done === 0) {
    return (
      <div className="wr-view">
        {bar}
        <p className="wr-paragraph wr-empty">{report.paragraph}</p>
        <Footer />
      </div>
    );
  }
  const previous = compare ? reply?.previous ?? null : null;
  return (
    <div className="wr-view">
      {bar}
      <FullReport report={report} previous={previous} relative={relative} />
      <Footer />
    </div>
  );
}

interface BarProps {
  weekStart: string;
  today: string;
  relative: Relative;
  ago: number | null;
  compare: boolean;
  onCompare(on: boolean): void;
  onWeek(weekStart: string): void;
}

function WeekBar({ weekStart, today, relative, ago, compare, onCompare, onWeek }: BarProps) {
  const label = compareLabel(relative);
  return (
    <div className="wr-bar">
      <div role="group" aria-label="Choose a week" className="wr-steps">
        <Button
          size="sm"
          variant="quiet"
          icon="chevron-left"
          iconOnly
          aria-label="The week before"
          disabled={!canStepBack(ago)}
          onClick={() => onWeek(stepWeek(weekStart, -1, today))}
        />
        <Button
          size="sm"
          variant="quiet"
          icon="chevron-right"
          iconOnly
          aria-label="The next week"
          disabled={!canStepForward(weekStart, today)}
          onClick={() => onWeek(stepWeek(weekStart, 1, today))}
        />
      </div>
      <span className="wr-range">{rangeText(weekStart, today)}</span>
      <span className="wr-name">{weekName(relative, ago, weekStart, today)}</span>
      <label className="wr-compare">
        <Toggle on={compare} onChange={onCompare} label={label} />
        <span>{label}</span>
      </label>
    </div>
  );
}

function Meter({ part }: { part: number }) {
  return (
    <span className="wr-meter" aria-hidden="true">
      <span className="wr-meter-fill" style={{ width: percent(part) }} />
    </span>
  );
}

function Was({ prefix, value }: { prefix: string; value: string | number }) {
  return <span className="wr-was">{`${prefix} ${value}`}</span>;
}

interface FullProps {
  report: WeekReport;
  previous: WeekReport | null;
  relative: Relative;
}

function FullReport({ report, previous, relative }: FullProps) {
  const prefix = previousPrefix(relative);
  return (
    <>
      {previous && <p className="wr-compare-note">{compareNote(relative, previous.weekStart)}</p>}
      <div className="wr-tiles">
        {tiles(report, relative).map((tile) => (
          <div key={tile.key} className="wr-tile">
            <span className="wr-tile-label">{tile.label}</span>
            <span className="wr-tile-number">{tile.value}</span>
            <span className="wr-tile-note">{tile.note}</span>
            <Meter part={tile.share} />
            {previous && <Was prefix={prefix} value={previous[tile.key]} />}
          </div>
        ))}
      </div>
      {report.stillOpen > 0 && <p className="wr-still-open">{stillOpenText(report.stillOpen)}</p>}
      {report.done > 0 && <BeganCard report={report} previous={previous} prefix={prefix} />}
      <div className="wr-row">
        {report.byCategory.length > 0 && <CategoryCard report={report} previous={previous} prefix={prefix} />}
        {report.goals.length > 0 && <GoalsCard report={report} />}
      </div>
      <div className="wr-row">
        {report.done > 0 && <TimeCard report={report} previous={previous} prefix={prefix} />}
        <SectionCard title="In words" actions={<span className="wr-by-app">Written by the app</span>} className="wr-words">
          <p className="wr-paragraph">{report.paragraph}</p>
        </SectionCard>
      </div>
    </>
  );
}

interface CardProps {
  report: WeekReport;
  previous: WeekReport | null;
  prefix: string;
}

const BEGAN = [
  { key: "plannedAhead", label: "Planned ahead", className: "wr-began-planned" },
  { key: "cameUpThatDay", label: "Came up that day", className: "wr-began-came-up" },
  { key: "loggedAfterwards", label: "Logged afterwards", className: "wr-began-logged" },
] as const;

function BeganCard({ report, previous, prefix }: CardProps) {
  const [open, setOpen] = useState(false);
  const what = (
    <Button size="sm" variant="quiet" aria-expanded={open} onClick={() => setOpen(!open)}>
      What these mean
    </Button>
  );
  return (
    <SectionCard title={beganTitle(report.done)} actions={what} className="wr-began">
      <div className="wr-began-bar" aria-hidden="true">
        {BEGAN.filter((b) => report[b.key] > 0).map((b) => (
          <span key={b.key} className={b.className} style={{ flexGrow: report[b.key] }} />
        ))}
      </div>
      <ul className="wr-legend">
        {BEGAN.map((b) => (
          <li key={b.key}>
            <span className={`wr-key ${b.className}`} aria-hidden="true" />
            <span className="wr-legend-count">{report[b.key]}</span>
            <span>{b.label}</span>
            {previous && <Was prefix={prefix} value={previous[b.key] ?? 0} />}
          </li>
        ))}
      </ul>
      {open && (
        <div className="wr-definitions">
          <dl>
          <dt>Planned ahead</dt>
          <dd>It had a day before that day began, or it was in that morning's plan.</dd>
          <dt>Came up that day</dt>
          <dd>Made and finished on the same day, and not in that morning's plan.</dd>
          <dt>Logged afterwards</dt>
          <dd>Made already done, using "I already did this".</dd>
          </dl>
          <p className="wr-verdict">
            Nothing here is a verdict. A week with many tasks that came up that day is a busy week, and the report only
            says so in numbers.
          </p>
        </div>
      )}
    </SectionCard>
  );
}

function CategoryCard({ report, previous, prefix }: CardProps) {
  const largest = Math.max(0, ...report.byCategory.map((c) => c.count));
  return (
    <SectionCard title="Finished, by category" className="wr-categories">
      <ul className="wr-lines">
        {report.byCategory.map((entry) => {
          const before = previous?.byCategory.find((c) => c.name === entry.name)?.count ?? 0;
          return (
            <li key={entry.name ?? ""}>
              <span className="vx-dot" style={{ background: paletteColour(entry.colour) }} aria-hidden="true" />
              <span className="wr-line-name">{entry.name ?? "No category"}</span>
              <Meter part={share(entry.count, largest)} />
              <span className="wr-line-count">{entry.count}</span>
              {previous && <Was prefix={prefix} value={before} />}
            </li>
          );
        })}
      </ul>
    </SectionCard>
  );
}

function GoalsCard({ report }: { report: WeekReport }) {
  return (
    <SectionCard title="Goals that moved forward" className="wr-goals">
      <ul className="wr-lines">
        {report.goals.map((goal) => (
          <li key={goal.id}>
            <span style={{ color: paletteColour(goal.colour) }}>
              <Icon name="flag" size={13} />
            </span>
            <span className="wr-line-name">{goal.name}</span>
            <span className="wr-line-note">{goalDoneText(goal.doneThisWeek)}</span>
            <Meter part={share(goal.done, goal.total)} />
            <span className="wr-line-count">{`${goal.done} of ${goal.total}`}</span>
          </li>
        ))}
      </ul>
    </SectionCard>
  );
}

function TimeCard({ report, previous, prefix }: CardProps) {
  return (
    <SectionCard title="Time" className="wr-time">
      <p>
        <span className="wr-time-figure">{durationText(report.plannedMinutes)}</span> {timeNote(report.complete)}
        {previous && <Was prefix={prefix} value={durationText(previous.plannedMinutes)} />}
      </p>
      <p>
        <span className="wr-time-figure">{`${report.finishedWithTimeBlock} of ${report.done}`}</span>{" "}
        {timeBlockNote(report.done)}
        {previous && <Was prefix={prefix} value={`${previous.finishedWithTimeBlock} of ${previous.done}`} />}
      </p>
    </SectionCard>
  );
}

function Footer() {
  return (
    <p className="wr-footer">
      <Icon name="lock" size={13} /> Every number is worked out on this computer, from your own task records.
    </p>
  );
}
