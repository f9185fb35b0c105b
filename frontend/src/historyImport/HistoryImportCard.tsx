// The card "Import from another dictation app" of the Import page: the histories of other dictation apps found on
// this computer, files the person chooses, and one import at a time into the archive, with or without recordings.
import { useEffect, useState } from "react";
import { Badge, Button, EmptyState, Icon, SectionCard, showToast, Toggle } from "../kit";
import { count, dateOfDay, plural, size } from "../history/format";
import { localeDate } from "../state/clock";
import { machineWord as MAC, productName as APP } from "../platform";
import { invoke } from "../transport";
import "./historyImport.css";

export interface Source {
  app: string;
  name: string;
  path: string;
  rows: number;
  first: string | null;
  last: string | null;
  file_bytes: number;
  audio_bytes: number;
  already: number;
}

export interface ImportResult {
  added: number;
  already: number;
  unusable: number;
  audio_bytes: number;
}

function shortDate(day: string): string {
  return localeDate(dateOfDay(day), { day: "numeric", month: "short", year: "numeric" });
}

export function dateRange(source: Source): string {
  if (!source.first || !source.last) return "";
  if (source.first === source.last) return shortDate(source.first);
  return `${shortDate(source.first)} to ${shortDate(source.last)}`;
}

export function nothingNew(source: Source): boolean {
  return source.rows === 0 || source.already >= source.rows;
}

/** The sentences under a row after an import. */
export function resultText(result: ImportResult, name: string): string {
  const they = (n: number) => (n === 1 ? "it was" : "they were");
  const parts = [
    result.added === 0
      ? "Nothing new was added."
      : `${plural(result.added, "dictation")} added from ${name}, mixed into your History by date.`,
  ];
  if (result.already > 0)
    parts.push(`${count(result.already)} ${result.already === 1 ? "was" : "were"} already here from an earlier import, so ${they(result.already)} left alone.`);
  if (result.unusable > 0)
    parts.push(`${count(result.unusable)} had nothing to bring across, a dictation that failed or was never written down, so ${they(result.unusable)} passed over.`);
  if (result.audio_bytes > 0) parts.push(`${size(result.audio_bytes)} of recordings came across as well.`);
  else if (result.added > 0) parts.push("No recordings came across, only the text.");
  parts.push(`${name}'s own copy was not changed.`);
  return parts.join(" ");
}

async function chooseFile(): Promise<string | null> {
  const call = invoke as unknown as (name: string, args: unknown) => Promise<string | null>;
  return call("plugin:dialog|open", { multiple: false, directory: false });
}

export function HistoryImportCard() {
  const [sources, setSources] = useState<Source[]>([]);
  const [scanning, setScanning] = useState(true);
  const [running, setRunning] = useState<string | null>(null);
  const [withAudio, setWithAudio] = useState<Record<string, boolean>>({});
  const [results, setResults] = useState<Record<string, ImportResult>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [inspecting, setInspecting] = useState(false);
  const [chooseError, setChooseError] = useState("");

  useEffect(() => {
    invoke<Source[]>("scan_history_sources").then(
      (found) => {
        setSources(found);
        setScanning(false);
      },
      () => {
        setSources([]);
        setScanning(false);
      },
    );
  }, []);

  const choose = async () => {
    setChooseError("");
    let path: string | null;
    try {
      path = await chooseFile();
    } catch {
      return;
    }
    if (!path) return;
    setInspecting(true);
    try {
      const source = await invoke<Source>("inspect_history_file", { path });
      setSources((now) => {
        const at = now.findIndex((s) => s.path === source.path);
        if (at < 0) return [...now, source];
        const next = [...now];
        next[at] = source;
        return next;
      });
    } catch (reason) {
      setChooseError(String(reason));
    }
    setInspecting(false);
  };

  const runImport = async (source: Source) => {
    if (running !== null) return;
    setRunning(source.path);
    setErrors((now) => ({ ...now, [source.path]: "" }));
    try {
      const result = await invoke<ImportResult>("import_history", {
        sourceApp: source.app,
        path: source.path,
        withAudio: withAudio[source.path] === true,
      });
      setResults((now) => ({ ...now, [source.path]: result }));
      setSources((now) =>
        now.map((s) => (s.path === source.path ? { ...s, already: Math.min(s.rows, s.already + result.added) } : s)),
      );
      showToast(result.added === 0 ? "Nothing new to import" : `${plural(result.added, "dictation")} imported`);
    } catch (reason) {
      setErrors((now) => ({ ...now, [source.path]: String(reason) }));
    }
    setRunning(null);
  };

  const chooseButton = (
    <Button size="sm" variant="quiet" icon="folder" busy={inspecting} disabled={scanning} onClick={() => void choose()}>
      Choose the file yourself
    </Button>
  );

  return (
    <SectionCard title="Import from another dictation app" className="himport-card">
      <p className="himport-intro">
        This brings the dictations you already made in another app into your History and your Insights, so everything
        you have said is in one place.
      </p>
      <div className="k-alert k-alert-ok">
        <Icon name="check" size={15} />
        <span>
          <strong>Nothing in the other app changes.</strong> {APP} reads the other app's history file, copies the text
          into its own History, never changes or deletes anything in the other app, and none of it leaves this {MAC}.
        </span>
      </div>
      {scanning && (
        <p className="himport-scanning">
          <span className="k-spin" aria-hidden="true" /> Looking for dictation apps on this {MAC}…
        </p>
      )}
      {!scanning && sources.length === 0 ? (
        <EmptyState
          title={
            <>
              Nothing to bring <em>over</em>
            </>
          }
          text={`No dictation apps were found on this ${MAC}. ${APP} looked where Wispr Flow, superwhisper and Handy keep their history. If one of them is installed somewhere else, choose its history file yourself.`}
          action={chooseButton}
        />
      ) : (
        <div className="k-list himport-list">
          {sources.map((source) => {
            const result = results[source.path];
            const error = errors[source.path];
            const mine = running === source.path;
            const fresh = !nothingNew(source);
            const meta = [plural(source.rows, "dictation"), dateRange(source), size(source.file_bytes)].filter(Boolean);
            return (
              <div key={source.path} className="k-row himport-row">
                <div className="k-row-main">
                  <div className="k-row-lead">
                    {mine ? <span className="k-spin" aria-hidden="true" /> : <Icon name={result ? "check" : "file"} size={16} />}
                  </div>
                  <div className="k-row-body">
                    <div className="k-row-title">
                      {source.name}{" "}
                      {source.already > 0 && <Badge tone="ok">{`${count(source.already)} already imported`}</Badge>}
                    </div>
                    <div className="k-row-sub k-row-clamp">{source.path}</div>
                    <div className="k-row-meta">
                      {meta.map((item) => (
                        <span key={item}>{item}</span>
                      ))}
                    </div>
                  </div>
                  <div className="k-row-actions himport-action">
                    {fresh ? (
                      <Button size="sm" variant="primary" icon="download" busy={mine} disabled={running !== null && !mine} onClick={() => void runImport(source)}>
                        Import
                      </Button>
                    ) : (
                      <span className="himport-nothing">Nothing new to import</span>
                    )}
                  </div>
                </div>
                {((fresh && source.audio_bytes > 0) || result || error) && (
                  <div className="k-row-open-area himport-under">
                    {fresh && source.audio_bytes > 0 && (
                      <div className="himport-audio">
                        <Toggle
                          on={withAudio[source.path] === true}
                          disabled={mine}
                          label={`Bring the recordings too from ${source.name}`}
                          onChange={(on) => setWithAudio((now) => ({ ...now, [source.path]: on }))}
                        />
                        <span>Bring the recordings too</span>
                        <span className="himport-help">adds {size(source.audio_bytes)}</span>
                      </div>
                    )}
                    {result && (
                      <div className="k-alert k-alert-ok">
                        <Icon name="check" size={15} />
                        <span>{resultText(result, source.name)}</span>
                      </div>
                    )}
                    {error && (
                      <div className="k-alert k-alert-danger" role="alert">
                        <Icon name="warning" size={15} />
                        <span>{error}</span>
                      </div>
                    )}
                  </div>
                )}
              </div>
            );
          })}
        </div>
      )}
      {(scanning || sources.length > 0) && (
        <div className="himport-foot">
          <span>Not listed?</span>
          {chooseButton}
        </div>
      )}
      {chooseError && (
        <div className="k-alert k-alert-danger" role="alert">
          <Icon name="warning" size={15} />
          <span>{chooseError}</span>
        </div>
      )}
    </SectionCard>
  );
}
