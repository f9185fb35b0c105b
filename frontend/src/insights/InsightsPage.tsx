// The Insights page: four tiles, the last thirty days, the apps dictated into, the use of the vocabulary and the
// storage on this computer with the controls of recording retention. It starts from the window's cache (filled
// shortly after start), stays mounted while hidden and reloads when shown again or when the history key changes.
import { useCallback, useEffect, useState, type ComponentType, type ReactNode } from "react";
import { Button, EmptyState, Icon, PageHeader, SectionCard, Select, SettingRow, showToast, Tabs } from "../kit";
import { appLabel, count, dateOfDay, localDay, plural, size, tzOffsetMinutes } from "../history/format";
import { localeDate } from "../state/clock";
import { usePageShown } from "../frame/PageKeep";
import type { PageContext } from "../frame/pageContext";
import { useBackendEvent } from "../frame/useBackendEvent";
import { warmCache } from "../frame/warmUp";
import { pictureFor } from "../pictures/pictures";
import { machineWord as MAC, productName as APP } from "../platform";
import { InsightsWeekReport } from "../tasks/report/reportEntry";
import { invoke } from "../transport";
import "./insights.css";

export interface Insights {
  dictations: number;
  words: number;
  seconds: number;
  live: number;
  imported_files: number;
  archived: number;
  corrections: number;
  first_day: string | null;
  days: { day: string; dictations: number; words: number }[];
  apps: { app: string; dictations: number }[];
  storage: { db_bytes: number; archive_bytes: number; audio_bytes: number; audio_rows: number; notes_audio_bytes: number };
}

interface Retention {
  days: number;
  label: string;
  choices: { days: number; label: string }[];
}

interface AudioStats {
  rows: number;
  bytes: number;
}

export const AGES = [30, 60, 90, 180, 365];
const TAB_KEY = "vx-insights-tab";

/** "1h 5m" with an hour or more, else "4m 12s". */
export function talkingTime(seconds: number): { number: string; unit: string; rest: string } {
  const whole = Math.round(seconds);
  if (whole >= 3600) return { number: count(Math.floor(whole / 3600)), unit: "h", rest: `${Math.floor((whole % 3600) / 60)}m` };
  return { number: count(Math.floor(whole / 60)), unit: "m", rest: `${whole % 60}s` };
}

const longDate = (day: string) =>
  localeDate(dateOfDay(day), { weekday: "long", month: "long", day: "numeric", year: "numeric" });
const shortDate = (day: string) => localeDate(dateOfDay(day), { month: "short", day: "numeric" });
const recordings = (n: number) => `${count(n)} ${n === 1 ? "recording" : "recordings"}`;

/** The days' intro sentence: the total and the earliest of the busiest days. */
export function daysIntro(days: Insights["days"]): string {
  const total = days.reduce((sum, d) => sum + d.dictations, 0);
  if (total === 0) return "Nothing dictated in the last thirty days.";
  let best = days[0];
  for (const d of days) if (d.dictations > best.dictations) best = d;
  return `${plural(total, "dictation")}. Most in one day: ${count(best.dictations)}, on ${longDate(best.day)}.`;
}

/** The week report's tab, offered while the task features and the weekly report are on. */
const WeekReportView: ComponentType<{ tabs: ReactNode }> | null = InsightsWeekReport;

function reportOn(): boolean {
  return localStorage.getItem("vx-report-on") !== "off";
}

export function InsightsPage(ctx: PageContext) {
  const [figures, setFigures] = useState<Insights | null>((warmCache.insights as Insights | null) ?? null);
  const [vocabulary, setVocabulary] = useState<[string, number][]>(warmCache.vocabulary ?? []);
  const [error, setError] = useState("");
  const [retention, setRetention] = useState<Retention | null>((warmCache.retention as Retention | null) ?? null);
  const [age, setAge] = useState(30);
  const [older, setOlder] = useState<AudioStats | null>(null);
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState(reportOn);
  const [tab, setTab] = useState(() => localStorage.getItem(TAB_KEY) ?? "dictation");

  const loadFigures = useCallback(() => {
    invoke<Insights>("insights", { today: localDay(), tzOffsetMinutes: tzOffsetMinutes() }).then(
      (answer) => {
        setFigures(answer);
        warmCache.insights = answer;
        setError("");
      },
      (reason) => setError(String(reason)),
    );
  }, []);
  const loadRetention = useCallback(() => {
    invoke<Retention>("get_audio_retention").then((r) => {
      setRetention(r);
      warmCache.retention = r;
    }, () => {});
  }, []);
  const loadVocabulary = useCallback(() => {
    invoke<string[]>("get_vocabulary").then(
      (terms) => {
        if (!Array.isArray(terms) || terms.length === 0) {
          setVocabulary([]);
          return;
        }
        invoke<[string, number][]>("vocabulary_usage", { terms }).then((pairs) => {
          const sorted = [...pairs].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
          setVocabulary(sorted);
          warmCache.vocabulary = sorted;
        }, () => {});
      },
      () => {},
    );
  }, []);
  const countOlder = useCallback(() => {
    setOlder(null);
    invoke<AudioStats>("audio_storage", { olderThanDays: age }).then(setOlder, () => setOlder(null));
  }, [age]);

  useEffect(() => {
    loadFigures();
    loadRetention();
    loadVocabulary();
  }, [loadFigures, loadRetention, loadVocabulary]);
  useEffect(countOlder, [countOlder]);
  usePageShown(() => {
    loadFigures();
    countOlder();
  });
  useBackendEvent("history-key-state", () => {
    setError("");
    loadFigures();
  });
  useEffect(() => {
    const reread = () => setReport(reportOn());
    window.addEventListener("vx-report-settings", reread);
    window.addEventListener("storage", reread);
    return () => {
      window.removeEventListener("vx-report-settings", reread);
      window.removeEventListener("storage", reread);
    };
  }, []);

  const chooseRetention = async (days: number) => {
    setBusy(true);
    try {
      await invoke("set_audio_retention", { days });
      const now = await invoke<Retention>("get_audio_retention");
      setRetention(now);
      warmCache.retention = now;
      showToast(now.days === 0 ? "Recordings kept forever" : `Recordings kept for ${now.label}`);
      loadFigures();
      countOlder();
    } catch (reason) {
      setError(String(reason));
    }
    setBusy(false);
  };

  const deleteRecordings = async (olderThan: number, stats: AudioStats) => {
    if (stats.rows === 0) return;
    const title =
      olderThan === 0 ? `Delete ${recordings(stats.rows)}?` : `Delete ${recordings(stats.rows)} older than ${olderThan} days?`;
    const go = await ctx.store.confirm({
      kind: "warning",
      title,
      text:
        "Your transcripts are not touched. Every dictation keeps its words, its date and its place in History.\n\n" +
        `Only the audio goes: ${size(stats.bytes)} erased, and those dictations can no longer be played back. This cannot be undone.`,
      confirmLabel: "Delete",
      cancelLabel: "Cancel",
    });
    if (!go) return;
    setBusy(true);
    try {
      const gone = await invoke<AudioStats>("delete_recordings", { olderThanDays: olderThan });
      showToast(`${recordings(gone.rows)} deleted`);
      loadFigures();
      countOlder();
    } catch (reason) {
      setError(String(reason));
    }
    setBusy(false);
  };

  // "Delete all" asks with what every recording adds up to, the notes' included, so that note recordings alone
  // can be deleted too.
  const deleteAll = async () => {
    try {
      const all = await invoke<AudioStats>("audio_storage", { olderThanDays: 0 });
      await deleteRecordings(0, all);
    } catch (reason) {
      setError(String(reason));
    }
  };

  const withTabs = ctx.shared.tasksOn && report && WeekReportView !== null;
  const shownTab = withTabs && tab === "report" ? "report" : "dictation";
  const tabs = (
    <Tabs
      label="Insights"
      tabs={[
        { id: "dictation", label: "Dictation" },
        { id: "report", label: "Week report" },
      ]}
      value={shownTab}
      onChange={(id) => {
        setTab(id);
        localStorage.setItem(TAB_KEY, id);
      }}
    />
  );
  const header = (
    <>
      <PageHeader
        title="Insights"
        sub={`Counted from your history on this ${MAC}. Nothing here is a guess about you, and none of it leaves this ${MAC}.`}
      />
      {withTabs && tabs}
    </>
  );

  let view;
  if (error) {
    view = (
      <>
        {header}
        <div className="k-alert k-alert-danger" role="alert">
          <Icon name="warning" size={15} />
          <span>{error}</span>
        </div>
      </>
    );
  } else if (!figures) {
    view = (
      <>
        {header}
        <div className="insights-tiles" aria-label="Counting your dictations">
          {[
            ["dictations", null],
            ["words", "as typed after cleanup"],
            ["spent talking", "the recordings, added up"],
            ["cleanups", "dictations where the cleanup changed the text"],
          ].map(([label, note]) => (
            <div key={label} className="insights-tile">
              <span className="k-skel insights-skel-number" />
              <span className="insights-tile-label">{label}</span>
              {note ? <span className="insights-tile-note">{note}</span> : <span className="k-skel insights-skel-note" />}
            </div>
          ))}
        </div>
        <SectionCard title="The last 30 days">
          <div className="k-skel insights-skel-chart" />
        </SectionCard>
        <SectionCard title={`Storage on this ${MAC}`}>
          <div className="k-skel insights-skel-chart" />
        </SectionCard>
      </>
    );
  } else if (figures.dictations === 0) {
    // With nothing dictated yet the tab strip stays, so the week report can still be reached.
    view = (
      <>
        {withTabs && tabs}
        <EmptyState
          photo={pictureFor("teach")}
          eyebrow="Insights"
          title={
            <>
              Nothing to count <em>yet</em>.
            </>
          }
          text={`Dictate a few things and come back. Everything on this page is counted from what you actually said, on this ${MAC}, and none of it leaves it.`}
        />
      </>
    );
  } else {
    view = (
      <>
        {header}
        <Figures
          figures={figures}
          vocabulary={vocabulary}
          retention={retention}
          age={age}
          older={older}
          busy={busy}
          onRetention={(days) => void chooseRetention(days)}
          onAge={setAge}
          onDeleteOlder={() => older && void deleteRecordings(age, older)}
          onDeleteAll={() => void deleteAll()}
        />
      </>
    );
  }

  const Report = WeekReportView;
  return (
    <section className="insights-page">
      <div hidden={shownTab !== "dictation"}>{view}</div>
      {shownTab === "report" && Report && (
        <div>
          <Report tabs={tabs} />
        </div>
      )}
    </section>
  );
}

interface FiguresProps {
  figures: Insights;
  vocabulary: [string, number][];
  retention: Retention | null;
  age: number;
  older: AudioStats | null;
  busy: boolean;
  onRetention(days: number): void;
  onAge(days: number): void;
  onDeleteOlder(): void;
  onDeleteAll(): void;
}

function Figures({ figures, vocabulary, retention, age, older, busy, onRetention, onAge, onDeleteOlder, onDeleteAll }: FiguresProps) {
  const talk = talkingTime(figures.seconds);
  const highest = Math.max(0, ...figures.days.map((d) => d.dictations));
  const topApp = Math.max(1, ...figures.apps.map((a) => a.dictations));
  const shownTerms = vocabulary.slice(0, 8);
  const topTerm = Math.max(1, ...shownTerms.map(([, n]) => n));
  const storage = figures.storage;
  const historyNote = [
    figures.live > 0 ? `${count(figures.live)} spoken here` : null,
    figures.imported_files > 0 ? `${count(figures.imported_files)} from imported files` : null,
    figures.archived > 0 ? `${count(figures.archived)} from an imported history` : null,
  ].filter(Boolean);
  const olderSub =
    older === null
      ? "Counting…"
      : older.rows === 0
        ? `Nothing is older than ${age} days.`
        : `${recordings(older.rows)}, ${size(older.bytes)}`;

  return (
    <>
      <div className="insights-tiles">
        <Tile number={count(figures.dictations)} label="dictations" note={figures.first_day ? `since ${longDate(figures.first_day)}` : undefined} />
        <Tile number={count(figures.words)} label="words" note="as typed after cleanup" />
        <Tile number={`${talk.number}${talk.unit} ${talk.rest}`} label="spent talking" note="the recordings, added up" />
        <Tile number={count(figures.corrections)} label="cleanups" note="dictations where the cleanup changed the text" />
      </div>

      <SectionCard title="The last 30 days">
        <p className="insights-intro">{daysIntro(figures.days)}</p>
        <div className="insights-chart" role="img" aria-label="Dictations per day over the last thirty days">
          {figures.days.map((d) => {
            const share = highest > 0 ? Math.round((d.dictations / highest) * 100) : 0;
            return (
              <span
                key={d.day}
                className={`insights-bar${d.dictations === 0 ? " insights-bar-zero" : ""}`}
                style={{ height: `${Math.max(3, share)}%` }}
                title={`${longDate(d.day)}: ${plural(d.dictations, "dictation")}, ${count(d.words)} words`}
              />
            );
          })}
        </div>
        <div className="insights-chart-ends">
          <span>{shortDate(figures.days[0].day)}</span>
          <span>{shortDate(figures.days[figures.days.length - 1].day)}</span>
        </div>
      </SectionCard>

      <SectionCard title="Where you dictate">
        {figures.apps.length === 0 ? (
          <p className="insights-intro">Which app each dictation went into is not recorded yet, so there is nothing to count here.</p>
        ) : (
          <ul className="insights-rows">
            {figures.apps.map((a) => (
              <li key={a.app} title={a.app}>
                <span className="insights-row-name">{appLabel(a.app)}</span>
                <span className="insights-row-bar" style={{ width: `${Math.round((a.dictations / topApp) * 100)}%` }} />
                <span className="insights-row-count">{count(a.dictations)}</span>
              </li>
            ))}
          </ul>
        )}
      </SectionCard>

      <SectionCard title="Your vocabulary">
        {vocabulary.length === 0 ? (
          <p className="insights-intro">No terms yet. Anything you add on the Vocabulary page is counted here, with how often it has been typed.</p>
        ) : (
          <>
            <p className="insights-intro">
              {plural(vocabulary.length, "term")}, {count(vocabulary.filter(([, n]) => n > 0).length)} of them typed at least once.
            </p>
            <ul className="insights-rows">
              {shownTerms.map(([term, n], i) => (
                <li key={`${term}-${i}`}>
                  <span className="insights-row-name">{term}</span>
                  <span className="insights-row-bar" style={{ width: `${Math.round((n / topTerm) * 100)}%` }} />
                  <span className="insights-row-count">{count(n)}</span>
                </li>
              ))}
            </ul>
          </>
        )}
      </SectionCard>

      <SectionCard title={`Storage on this ${MAC}`}>
        <dl className="insights-storage">
          <dt>History</dt>
          <dd>
            {size(storage.db_bytes)}
            {historyNote.length > 0 && <span className="insights-note">{historyNote.join(" · ")}</span>}
          </dd>
          <dt>Recordings</dt>
          <dd>
            {size(storage.audio_bytes)}
            <span className="insights-note">
              {count(storage.audio_rows)} {storage.audio_rows === 1 ? "dictation keeps" : "dictations keep"} its audio, so it can be played back from History
            </span>
          </dd>
          {storage.notes_audio_bytes > 0 && (
            <>
              <dt>Note recordings</dt>
              <dd>{size(storage.notes_audio_bytes)}</dd>
            </>
          )}
          {storage.archive_bytes > 0 && (
            <>
              <dt>Imported archive</dt>
              <dd>
                {size(storage.archive_bytes)}
                <span className="insights-note">the history you imported from another app, read only</span>
              </dd>
            </>
          )}
        </dl>
        <SettingRow
          label="Keep recordings for"
          sub="A recording is what lets you play a dictation back from History. Past this age it is deleted, and the transcript, the words and every count stay exactly as they are."
          moreLabel="What happens when I choose one"
          more={`Choosing an age also clears out what is already older than it, once, straight away. After that ${APP} checks a few times a day. "Forever" is the default and keeps everything, which is what this app has always done.`}
          control={
            retention && (
              <Select aria-label="Keep recordings for" value={retention.days} disabled={busy} onChange={(e) => onRetention(Number(e.target.value))}>
                {!retention.choices.some((c) => c.days === retention.days) && <option value={retention.days}>{retention.label}</option>}
                {retention.choices.map((c) => (
                  <option key={c.days} value={c.days}>
                    {c.label}
                  </option>
                ))}
              </Select>
            )
          }
        />
        <SettingRow
          label="Clear out the older ones now"
          sub={olderSub}
          control={
            <span className="insights-controls">
              <Select aria-label="Older than" value={age} disabled={busy} onChange={(e) => onAge(Number(e.target.value))}>
                {AGES.map((days) => (
                  <option key={days} value={days}>{`Older than ${days} days`}</option>
                ))}
              </Select>
              <Button size="sm" icon="trash" busy={busy} disabled={!older || older.rows === 0} onClick={onDeleteOlder}>
                Delete
              </Button>
            </span>
          }
        />
        <SettingRow
          tone="danger"
          label="Delete every recording"
          sub="All of them, whatever their age. Every transcript stays; only the audio goes, so nothing can be played back afterwards."
          control={
            <Button size="sm" variant="danger" busy={busy} disabled={storage.audio_rows === 0 && storage.notes_audio_bytes === 0} onClick={onDeleteAll}>
              Delete all
            </Button>
          }
        />
        <p className="insights-help">
          <Icon name="info" size={14} /> Nothing here is uploaded, and nothing is deleted unless you ask. Deleting a recording is not the same as deleting
          a dictation: to erase the text as well, delete the entry in History.
        </p>
      </SectionCard>
    </>
  );
}

function Tile({ number, label, note }: { number: string; label: string; note?: string }) {
  return (
    <div className="insights-tile">
      <span className="insights-tile-number">{number}</span>
      <span className="insights-tile-label">{label}</span>
      {note && <span className="insights-tile-note">{note}</span>}
    </div>
  );
}
