// The History page: every dictation newest first, forty a page, grouped by day, with search, origin and dates;
// entries expand, copy, play and are deleted (scrubbed: they stay as placeholders). It starts from the window's
// warm cache, stays mounted while hidden, and reloads silently when shown again or when the history key changes.
// Every command failure is silent: the page keeps what it showed.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Badge, Button, EmptyState, PageHeader, SegmentedControl, Select, showToast, TextInput } from "../kit";
import { usePageShown } from "../frame/PageKeep";
import type { PageContext } from "../frame/pageContext";
import { forgetHistory, warmCache } from "../frame/warmUp";
import { pictureFor } from "../pictures/pictures";
import { PagePicture } from "../pictures/PagePicture";
import { machineWord as MAC } from "../platform";
import { useBackendEvent } from "../frame/useBackendEvent";
import { wallDate } from "../state/clock";
import { invoke } from "../transport";
import { DateField } from "./DateField";
import { appLabel, count, dayLabel, localDay, plural, SOURCE_NAMES, timeOf, tzOffsetMinutes } from "./format";
import { usePlayer } from "./usePlayer";
import "./history.css";

export interface HistoryEntry {
  id: string;
  timestamp: string;
  text: string;
  raw: string;
  cleaned: string;
  edited: string | null;
  app: string | null;
  numWords: number | null;
  duration: number | null;
  hasAudio: boolean;
  source: "qib" | "arch";
  importedFrom: string | null;
  deletedAt: string | null;
  sourceApp: string | null;
}

interface Totals {
  count: number;
  words: number;
  archived: number;
}

export const PAGE_SIZE = 40;
export const SEARCH_DEBOUNCE_MS = 250;
type Period = "all" | "today" | "week" | "month" | "custom";

const ORIGINS = [
  { id: "all", label: "All" },
  { id: "live", label: "Live" },
  { id: "imported", label: "Imported" },
];
const PERIODS: { id: Period; label: string }[] = [
  { id: "all", label: "Any time" },
  { id: "today", label: "Today" },
  { id: "week", label: "This week" },
  { id: "month", label: "This month" },
  { id: "custom", label: "Custom range…" },
];

/** From and To of a period, as local dates; null keeps the dates as they are. */
export function periodDates(period: Period, now: Date = wallDate()): [string, string] | null {
  const today = localDay(now);
  if (period === "all") return ["", ""];
  if (period === "today") return [today, today];
  if (period === "week") {
    const monday = new Date(now);
    monday.setDate(now.getDate() - ((now.getDay() + 6) % 7));
    return [localDay(monday), today];
  }
  if (period === "month") return [localDay(new Date(now.getFullYear(), now.getMonth(), 1)), today];
  return null;
}

const CONFIRM_TEXT =
  "The text and the recording are erased and cannot be recovered. The entry stays in your history, marked as deleted, so your dictation and word counts do not change.";

export function HistoryPage(ctx: PageContext) {
  const warm = warmCache.history;
  const [entries, setEntries] = useState<HistoryEntry[]>((warm.rows as HistoryEntry[] | null) ?? []);
  const [loaded, setLoaded] = useState(Boolean(warm.rows && warm.rows.length > 0));
  const [loading, setLoading] = useState(false);
  const [waiting, setWaiting] = useState<"prev" | "next" | null>(null);
  const [box, setBox] = useState("");
  const [search, setSearch] = useState("");
  const [origin, setOrigin] = useState("all");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [period, setPeriod] = useState<Period>("all");
  const [page, setPage] = useState(0);
  const [total, setTotal] = useState<number | null>(warm.count);
  const [totals, setTotals] = useState<Totals | null>(warm.stats);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [deleting, setDeleting] = useState(false);
  const [reload, setReload] = useState(0);
  const sequence = useRef(0);
  const silentNext = useRef(false);
  const player = usePlayer((id) => invoke<ArrayBuffer>("get_audio", { id }));
  const top = useRef<HTMLDivElement>(null);

  const filtered = search.trim() !== "" || origin !== "all" || from !== "" || to !== "";

  const load = useCallback(
    (silent: boolean) => {
      const mine = ++sequence.current;
      if (!silent) setLoading(true);
      const filters = { search, origin, dateFrom: from || null, dateTo: to || null, tzOffsetMinutes: tzOffsetMinutes() };
      const unfiltered = page === 0 && search === "" && origin === "all" && !from && !to;
      const done = () => {
        if (mine !== sequence.current) return;
        setLoading(false);
        setWaiting(null);
        setLoaded(true);
      };
      invoke<HistoryEntry[]>("get_history", { offset: page * PAGE_SIZE, limit: PAGE_SIZE, ...filters }).then(
        (rows) => {
          if (mine !== sequence.current) return;
          setEntries(rows);
          if (unfiltered) warmCache.history.rows = rows;
          if (rows.length === 0 && page > 0) setPage(0);
          done();
        },
        done,
      );
      invoke<number>("get_history_count", filters).then(
        (n) => {
          if (mine !== sequence.current) return;
          setTotal(n);
          if (unfiltered) warmCache.history.count = n;
        },
        () => {},
      );
    },
    [page, search, origin, from, to],
  );

  const loadTotals = useCallback(() => {
    invoke<Totals>("get_history_stats").then((t) => {
      setTotals(t);
      warmCache.history.stats = t;
    }, () => {});
  }, []);

  useEffect(() => {
    const silent = silentNext.current;
    silentNext.current = false;
    load(silent);
  }, [load, reload]);
  useEffect(() => loadTotals(), [loadTotals]);
  const stopPlayback = player.stop; // stable: stops only when the page goes
  useEffect(() => stopPlayback, [stopPlayback]);

  usePageShown(() => {
    silentNext.current = true;
    setReload((n) => n + 1);
    loadTotals();
  });
  useBackendEvent("history-key-state", () => {
    setReload((n) => n + 1);
    loadTotals();
  });

  useEffect(() => {
    const timer = window.setTimeout(() => {
      if (box !== search) {
        setSearch(box);
        setPage(0);
      }
    }, SEARCH_DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
  }, [box, search]);

  useEffect(() => setSelected(new Set()), [page]);

  const pages = total === null ? null : Math.max(1, Math.ceil(total / PAGE_SIZE));
  const live = entries.filter((e) => !e.deletedAt);

  // After a delete the pressed button goes with its row: the keyboard goes on from the next dictation (else the
  // one before), once the list is read again.
  const focusNext = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const id = focusNext.current;
    if (id === undefined) return;
    focusNext.current = undefined;
    const rows = Array.from(document.querySelectorAll<HTMLElement>(".history-row[data-entry-id] > .k-row-main[role='button']"));
    (rows.find((row) => row.parentElement?.dataset.entryId === id) ?? rows[0])?.focus();
  }, [entries]);

  const choosePeriod = (value: Period) => {
    setPeriod(value);
    setPage(0);
    const dates = periodDates(value);
    if (dates) {
      setFrom(dates[0]);
      setTo(dates[1]);
    }
  };
  const editDate = (which: "from" | "to", value: string) => {
    (which === "from" ? setFrom : setTo)(value);
    setPeriod("custom");
    setPage(0);
  };
  const clearDates = () => {
    setFrom("");
    setTo("");
    setPeriod("all");
    setPage(0);
  };
  const clearFilters = () => {
    setBox("");
    setSearch("");
    setOrigin("all");
    clearDates();
  };

  const move = (to: number, which: "prev" | "next") => {
    if (pages === null || to < 0 || to >= pages || to === page) return;
    setWaiting(which);
    setExpanded(null);
    player.stop();
    setSelected(new Set());
    setPage(to);
    const scroller = scrollingParent(top.current);
    if (scroller) scroller.scrollTo({ top: 0 });
    else window.scrollTo({ top: 0 });
  };

  const remove = async (ids: string[]) => {
    if (ids.length === 0) return;
    const go = await ctx.store.confirm({
      kind: "warning",
      title: ids.length === 1 ? "Delete this transcript?" : `Delete ${ids.length} transcripts?`,
      text: CONFIRM_TEXT,
      confirmLabel: "Delete",
      cancelLabel: "Cancel",
    });
    if (!go) return;
    setDeleting(true);
    try {
      const after = entryAfter(live, ids);
      await invoke<number>("delete_history_entries", { ids });
      focusNext.current = after;
      if (player.playing && ids.includes(player.playing)) player.stop();
      forgetHistory();
      setPage(0);
      setReload((n) => n + 1);
      setSelecting(false);
      setSelected(new Set());
    } catch {
      // the page stays as it was
    }
    setDeleting(false);
  };

  const toggle = (id: string) =>
    setSelected((now) => {
      const next = new Set(now);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const groups = useMemo(() => {
    const out: { label: string; entries: HistoryEntry[] }[] = [];
    for (const entry of entries) {
      const label = dayLabel(entry.timestamp);
      if (out.length > 0 && out[out.length - 1].label === label) out[out.length - 1].entries.push(entry);
      else out.push({ label, entries: [entry] });
    }
    return out;
  }, [entries]);

  const emptyHistory = loaded && entries.length === 0 && !filtered && period === "all";
  const totalsLine = totals && (
    <p className="history-totals">
      {plural(totals.count, "dictation")} · {plural(totals.words, "word")}
    </p>
  );
  const selectButton = live.length > 0 && !selecting && (
    <Button size="sm" variant="quiet" onClick={() => setSelecting(true)}>
      Select
    </Button>
  );

  let head;
  if (emptyHistory) {
    head = (
      <EmptyState
        photo={pictureFor("history")}
        eyebrow="History"
        title={
          <>
            Nothing said <em>yet</em>.
          </>
        }
        text={`Hold your shortcut and speak. Everything you dictate lands here, on this ${MAC} and nowhere else.`}
      />
    );
  } else if (page === 0 && !filtered && entries.length > 0 && !selecting && ctx.dictate?.privacy) {
    head = (
      <>
        <PagePicture page="history" ratio="16 / 4" className="history-banner">
          <div className="k-figure-eyebrow">History</div>
          <h2 className="k-figure-line">
            Your history stays on this <em>{MAC}</em>.
          </h2>
          <p className="k-figure-sub">{ctx.dictate.privacy.cardBody}</p>
        </PagePicture>
        <div className="history-totals-row">
          {totalsLine}
          {selectButton}
        </div>
      </>
    );
  } else {
    head = (
      <>
        <PageHeader
          title="History"
          sub={
            totals && totals.archived > 0
              ? `Every dictation, from the history you imported to everything since, all on this ${MAC}.`
              : `Everything you have ever dictated, all on this ${MAC}.`
          }
          actions={selectButton}
        />
        {totalsLine}
      </>
    );
  }

  return (
    <section className="history-page" ref={top}>
      {head}
      {!emptyHistory && (
        <div className="history-tools">
          <TextInput
            type="search"
            value={box}
            placeholder="Search everything you've dictated…"
            aria-label="Search your history"
            spellCheck={false}
            onChange={(e) => setBox(e.target.value)}
          />
          <div className="history-tool">
            <span className="history-tool-label">Show</span>
            <SegmentedControl
              size="sm"
              label="Show"
              options={ORIGINS}
              value={origin}
              onChange={(value) => {
                setOrigin(value);
                setPage(0);
              }}
            />
          </div>
          <Select aria-label="When it was said" value={period} onChange={(e) => choosePeriod(e.target.value as Period)}>
            {PERIODS.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </Select>
          {period === "custom" && (
            <div className="history-dates">
              <DateField label="From" value={from} max={to || undefined} onChange={(v) => editDate("from", v)} />
              <DateField label="To" value={to} min={from || undefined} onChange={(v) => editDate("to", v)} />
              <Button size="sm" variant="quiet" onClick={clearDates}>
                Clear dates
              </Button>
            </div>
          )}
        </div>
      )}
      {selecting && (
        <div className="history-select-bar">
          <Button
            size="sm"
            variant="quiet"
            onClick={() =>
              setSelected(live.every((e) => selected.has(e.id)) ? new Set() : new Set(live.map((e) => e.id)))
            }
          >
            {live.length > 0 && live.every((e) => selected.has(e.id)) ? "Clear all" : "Select all"}
          </Button>
          <span className="history-select-count">
            {selected.size === 0 ? "Nothing selected" : `${count(selected.size)} selected`}
          </span>
          <Button size="sm" variant="danger" disabled={selected.size === 0} busy={deleting} onClick={() => remove([...selected])}>
            Delete
          </Button>
          <Button
            size="sm"
            variant="quiet"
            onClick={() => {
              setSelecting(false);
              setSelected(new Set());
            }}
          >
            Done
          </Button>
        </div>
      )}
      {!loaded && (
        <div className="k-list" aria-label="Loading your dictations">
          {Array.from({ length: 8 }, (_, i) => (
            <div key={i} className="k-skel history-skel" />
          ))}
        </div>
      )}
      {loaded && !loading && entries.length === 0 && !emptyHistory && (
        <EmptyState
          title="No dictations match."
          text="Try another word, a wider range of dates, or clear the filters to see everything again."
          action={
            <Button size="sm" onClick={clearFilters}>
              Clear filters
            </Button>
          }
        />
      )}
      {groups.map((group, index) => (
        <div key={`${group.label}-${index}`} className="history-group">
          <h3 className="history-day">{group.label}</h3>
          <div className="k-list">
            {group.entries.map((entry) => (
              <EntryRow
                key={entry.id}
                entry={entry}
                open={expanded === entry.id}
                selecting={selecting}
                selected={selected.has(entry.id)}
                playing={player.playing === entry.id}
                onToggle={() => {
                  if (entry.deletedAt) return;
                  if (selecting) toggle(entry.id);
                  else setExpanded((now) => (now === entry.id ? null : entry.id));
                }}
                onPlay={() => player.toggle(entry.id)}
                onDelete={() => remove([entry.id])}
              />
            ))}
          </div>
        </div>
      ))}
      {entries.length > 0 && pages !== null && (pages > 1 || filtered) && (
        <nav className="history-pager" aria-label="Pages of your history">
          {pages > 1 && (
            <Button size="sm" variant="quiet" busy={waiting === "prev"} disabled={page === 0 || loading} onClick={() => move(page - 1, "prev")}>
              Previous
            </Button>
          )}
          <span className="history-pager-text">
            Page {page + 1} of {pages}
            {filtered && total !== null && ` · ${count(total)} ${total === 1 ? "match" : "matches"}`}
          </span>
          {pages > 1 && (
            <Button size="sm" variant="quiet" busy={waiting === "next"} disabled={page >= pages - 1 || loading} onClick={() => move(page + 1, "next")}>
              Next
            </Button>
          )}
        </nav>
      )}
    </section>
  );
}

/** The dictation after the last of `ids` among the live ones, else the one before the first; null when none is left. */
function entryAfter(live: readonly { id: string }[], ids: readonly string[]): string | null {
  const gone = new Set(ids);
  const at = live.reduce((last, e, i) => (gone.has(e.id) ? i : last), -1);
  const after = live.slice(at + 1).find((e) => !gone.has(e.id));
  const before = [...live.slice(0, Math.max(at, 0))].reverse().find((e) => !gone.has(e.id));
  return (after ?? before)?.id ?? null;
}

function scrollingParent(node: HTMLElement | null): HTMLElement | null {
  for (let at = node?.parentElement ?? null; at; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (/(auto|scroll)/.test(style.overflowY) && at.scrollHeight > at.clientHeight) return at;
  }
  return null;
}

interface EntryRowProps {
  entry: HistoryEntry;
  open: boolean;
  selecting: boolean;
  selected: boolean;
  playing: boolean;
  onToggle(): void;
  onPlay(): void;
  onDelete(): void;
}

function EntryRow({ entry, open, selecting, selected, playing, onToggle, onPlay, onDelete }: EntryRowProps) {
  const tags = (
    <span className="history-tags">
      {entry.app && <Badge title={entry.app}>{appLabel(entry.app)}</Badge>}
      {entry.source === "arch" && entry.sourceApp && <Badge tone="accent">{SOURCE_NAMES[entry.sourceApp] ?? entry.sourceApp}</Badge>}
      {entry.importedFrom && <Badge title={entry.importedFrom}>from a file</Badge>}
    </span>
  );
  const lead = (
    <span className="history-lead">
      {selecting && (
        <input
          type="checkbox"
          aria-label="Select this dictation"
          checked={selected}
          disabled={Boolean(entry.deletedAt)}
          onChange={onToggle}
          onClick={(e) => e.stopPropagation()}
        />
      )}
      <time>{timeOf(entry.timestamp)}</time>
    </span>
  );
  if (entry.deletedAt) {
    return (
      <div className="k-row history-row history-scrubbed">
        <div className="k-row-main">
          <div className="k-row-lead">{lead}</div>
          <div className="k-row-body">
            <div className="k-row-title history-gone">Transcript and recording deleted</div>
            <div className="k-row-meta">{tags}</div>
          </div>
        </div>
      </div>
    );
  }
  const raw = entry.raw.trim();
  const cleaned = entry.cleaned.trim();
  const versions = raw !== "" && cleaned !== "" && raw !== cleaned;
  const edited = entry.edited?.trim() ?? "";
  const facts = [
    entry.duration !== null ? `${entry.duration.toFixed(1)}s` : null,
    entry.source === "arch" ? "imported" : "Voxmere",
    entry.app ? appLabel(entry.app) : null,
  ].filter(Boolean);
  const copy = () => {
    navigator.clipboard?.writeText(entry.text).then(() => showToast("Copied"), () => {});
  };
  return (
    <div className={`k-row k-row-clickable history-row${open ? " k-row-open" : ""}`} data-entry-id={entry.id}>
      <div className="k-row-main" role="button" tabIndex={0} aria-expanded={open} onClick={onToggle}
        onKeyDown={(e) => {
          if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
          e.preventDefault();
          onToggle();
        }}>
        <div className="k-row-lead">{lead}</div>
        <div className="k-row-body">
          <div className={`k-row-title history-text${open ? "" : " k-row-clamp"}`}>{entry.text}</div>
          <div className="k-row-meta">{tags}</div>
        </div>
        <div className="k-row-actions history-actions" onClick={(e) => e.stopPropagation()}>
          {entry.hasAudio && (
            <Button size="sm" variant="quiet" icon={playing ? "stop" : "play"} iconOnly onClick={onPlay}>
              {playing ? "Stop" : "Play recording"}
            </Button>
          )}
          <Button size="sm" variant="quiet" icon="copy" iconOnly onClick={copy}>
            Copy
          </Button>
          {!selecting && (
            <Button size="sm" variant="quiet" icon="trash" iconOnly onClick={onDelete}>
              Delete this transcript
            </Button>
          )}
        </div>
      </div>
      {open && (
        <div className="k-row-open-area history-open">
          {versions && (
            <dl className="history-versions">
              <dt>heard</dt>
              <dd>{entry.raw}</dd>
              <dt>cleaned</dt>
              <dd>{entry.cleaned || entry.text}</dd>
              {edited !== "" && edited !== cleaned && (
                <>
                  <dt>your edit</dt>
                  <dd>{entry.edited}</dd>
                </>
              )}
            </dl>
          )}
          <p className="history-facts">{facts.join(" · ")}</p>
        </div>
      )}
    </div>
  );
}

