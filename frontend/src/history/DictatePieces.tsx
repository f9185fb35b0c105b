// The Dictate page's two pieces of history: today's totals for the status row and the card "Last dictation".
// They load each time the Dictate page is built and 700 ms after a dictation settles back to idle; failures are
// silent.
import { useEffect, useRef, useState } from "react";
import { SectionCard } from "../kit";
import type { DictateInputs } from "../frame/pageContext";
import { invoke } from "../transport";
import { utcOfWall } from "../state/clock";
import { appLabel, count, dayLabel, localDay, timeOf, tzOffsetMinutes } from "./format";
import type { HistoryEntry } from "./HistoryPage";
import "./history.css";

export const SETTLE_MS = 700;

interface Today {
  count: number;
  words: number;
}

/** The UTC stamp (year-month-day hour:minute:second) of the computer's midnight today. */
export function localMidnightUtc(): string {
  return new Date(utcOfWall(localDay(), 0)).toISOString().slice(0, 19).replace("T", " ");
}

export function useDictateHistory(phase: string): { today: Today | null; last: HistoryEntry | null } {
  const [today, setToday] = useState<Today | null>(null);
  const [last, setLast] = useState<HistoryEntry | null>(null);
  const previous = useRef(phase);
  const load = () => {
    invoke<Today>("history_today", { since: localMidnightUtc() }).then(setToday, () => {});
    invoke<HistoryEntry[]>("get_history", {
      offset: 0,
      limit: 1,
      search: "",
      origin: "live",
      tzOffsetMinutes: tzOffsetMinutes(),
    }).then((rows) => setLast(rows[0] ?? null), () => {});
  };
  useEffect(load, []);
  useEffect(() => {
    const was = previous.current;
    previous.current = phase;
    if (phase !== "idle" || was === "idle") return;
    const timer = window.setTimeout(load, SETTLE_MS);
    return () => window.clearTimeout(timer);
  }, [phase]);
  return { today, last };
}

export function TodayLine({ today }: { today: Today | null }) {
  if (!today) return null;
  return (
    <span className="dictate-today">
      {today.count === 0
        ? "Nothing dictated yet today"
        : `${count(today.count)} ${today.count === 1 ? "dictation" : "dictations"} · ${count(today.words)} words today`}
    </span>
  );
}

export function LastDictation({ dictate, last }: { dictate: Pick<DictateInputs, "phase" | "raw" | "corrected" | "inserted">; last: HistoryEntry | null }) {
  let body;
  if (dictate.corrected) {
    const heard = dictate.raw.trim() !== "" && dictate.raw.trim() !== dictate.corrected.trim();
    body = (
      <>
        <p className="dictate-last-text">{dictate.corrected}</p>
        {heard && <p className="dictate-last-heard">heard: {dictate.raw}</p>}
        <p className="dictate-last-facts">{[dictate.inserted ? "typed into your app" : null, "Just now"].filter(Boolean).join(" · ")}</p>
      </>
    );
  } else if (dictate.phase !== "idle" && dictate.raw) {
    body = (
      <>
        <p className="dictate-last-text">{dictate.raw}</p>
        <p className="dictate-last-facts">as heard, before cleanup · Just now</p>
      </>
    );
  } else if (last) {
    const shown = (last.cleaned || last.text).trim();
    const heard = last.raw.trim() !== "" && last.raw.trim() !== shown;
    const facts = [
      last.app ? `typed into ${appLabel(last.app)}` : null,
      last.duration !== null ? `${last.duration.toFixed(1)}s` : null,
      [dayLabel(last.timestamp), timeOf(last.timestamp)].filter(Boolean).join(", "),
    ].filter(Boolean);
    body = (
      <>
        <p className="dictate-last-text">{last.text}</p>
        {heard && <p className="dictate-last-heard">heard: {last.raw}</p>}
        <p className="dictate-last-facts">{facts.join(" · ")}</p>
      </>
    );
  } else {
    body = <p className="dictate-last-facts">Your first dictation will appear here, as heard and as cleaned up.</p>;
  }
  return (
    <SectionCard title="Last dictation" className="dictate-last">
      {body}
    </SectionCard>
  );
}
