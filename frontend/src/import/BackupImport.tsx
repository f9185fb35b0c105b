// The Import page's section "Bring back a backup": choose a backup file, open it with its passphrase when it is
// locked, see what its set holds and what is missing from it, pick the stores to bring back, and follow the
// import through the long-job store to its report. A stop or a failure says what stayed.
import { useEffect, useState } from "react";
import { Alert, Button, FormField, SectionCard, TextInput, Toggle } from "../kit";
import { begin, fail, reset, startJobStore, useJobRecord } from "../backup/jobStore";
import { count, progressPercent } from "../backup/backupText";
import { invoke } from "../transport";
import {
  allChosen,
  endedTitle,
  factLines,
  importPaths,
  madeText,
  reportLines,
  storeChoices,
  type Choices,
  type FileInfo,
} from "./backupImportText";
import "../backup/backup.css";

type Call = (name: string, args: unknown) => Promise<unknown>;

/** The system's file dialog for one backup file; null when it was cancelled. */
async function chooseBackupFile(): Promise<string | null> {
  const picked = await (invoke as unknown as Call)("plugin:dialog|open", {
    multiple: false,
    directory: false,
    filters: [{ name: "Voxmere backup", extensions: ["vxbackup"] }],
  });
  return typeof picked === "string" ? picked : null;
}

const PHASE_TEXT: Record<string, string> = {
  checking: "Checking every file of the backup before anything is added…",
  adding: "Adding what is missing…",
};

interface Chosen {
  path: string;
  info: FileInfo | null; // null while its passphrase is asked for
  passphrase?: string;
}

export function BackupImport() {
  const job = useJobRecord();
  const [chosen, setChosen] = useState<Chosen | null>(null);
  const [typed, setTyped] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [choices, setChoices] = useState<Choices | null>(null);

  useEffect(() => {
    void startJobStore();
  }, []);

  // A wrong passphrase found by the import itself asks for it again, keeping the file.
  useEffect(() => {
    if (job.kind === "restore" && !job.running && job.wrongPassphrase && chosen) {
      setChosen({ path: chosen.path, info: null });
      setError(job.error);
      reset();
    }
  }, [job, chosen]);

  const inspect = async (path: string, passphrase?: string) => {
    setBusy(true);
    setError("");
    try {
      const info = (await invoke("backup_inspect_file", { path, passphrase })) as FileInfo;
      if (info.locked) {
        setChosen({ path, info: null });
      } else {
        setChosen({ path, info, passphrase });
        setChoices(allChosen(info));
        setTyped("");
      }
    } catch (reason) {
      const sentence = String(reason);
      if (sentence.includes("did not open")) setChosen({ path, info: null });
      else setChosen(null);
      setError(sentence);
    } finally {
      setBusy(false);
    }
  };

  const browse = async () => {
    const path = await chooseBackupFile().catch(() => null);
    if (path) await inspect(path);
  };

  const start = async () => {
    if (!chosen?.info || !choices) return;
    begin("restore");
    try {
      await invoke("backup_restore_start", {
        paths: importPaths(chosen.path, chosen.info),
        passphrase: chosen.passphrase,
        ...choices,
      });
    } catch (reason) {
      fail("restore", String(reason));
    }
  };

  const restoreJob = job.kind === "restore";

  if (restoreJob && job.running) {
    const percent = progressPercent(job.done, job.total);
    return (
      <SectionCard title="Bringing back a backup" className="bi-section">
        <p className="bi-text">{PHASE_TEXT[job.phase] ?? "Getting ready…"}</p>
        <div className={percent === null ? "bk-progress idle" : "bk-progress"}>
          <div className="bk-progress-fill" style={{ width: `${percent ?? 0}%` }} />
        </div>
        <p className="bk-progress-text">{percent === null ? "Getting ready…" : `${count(job.done)} of ${count(job.total)}`}</p>
        <Button icon="stop" onClick={() => void invoke("backup_cancel").catch(() => {})}>
          Stop
        </Button>
      </SectionCard>
    );
  }

  if (restoreJob && job.report) {
    return (
      <SectionCard title="Backup imported" className="bi-section">
        <ul className="bi-report">
          {reportLines(job.report).map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
        {Array.isArray(job.report.gaps) &&
          (job.report.gaps as string[]).map((gap) => (
            <Alert key={gap} icon="info">
              {gap}
            </Alert>
          ))}
        <Button
          variant="primary"
          onClick={() => {
            reset();
            setChosen(null);
          }}
        >
          Done
        </Button>
      </SectionCard>
    );
  }

  if (restoreJob && job.error && !job.wrongPassphrase) {
    return (
      <SectionCard title={endedTitle(job)} className="bi-section">
        <Alert tone={job.cancelled ? "plain" : "danger"}>{job.error}</Alert>
        <Button onClick={reset}>Back</Button>
      </SectionCard>
    );
  }

  const info = chosen?.info ?? null;
  return (
    <SectionCard title="Bring back a backup" className="bi-section">
      <p className="bi-text">
        Choose a backup file made by Voxmere. Everything in it that is missing here is added; nothing you have is
        changed or removed.
      </p>
      {error && <Alert tone="danger">{error}</Alert>}
      {chosen && !info && (
        <form
          className="bi-passphrase"
          onSubmit={(e) => {
            e.preventDefault();
            void inspect(chosen.path, typed);
          }}
        >
          <p className="bi-file">{chosen.path.split("/").pop()}</p>
          <FormField label="Passphrase" help="This backup is locked. Enter the passphrase it was made with.">
            <TextInput type="password" aria-label="Passphrase" value={typed} onChange={(e) => setTyped(e.target.value)} autoFocus />
          </FormField>
          <Button type="submit" variant="primary" busy={busy} disabled={!typed}>
            Open
          </Button>
        </form>
      )}
      {info && choices && (
        <div className="bi-facts">
          <p className="bi-file">{chosen?.path.split("/").pop()}</p>
          <p className="bi-text">{madeText(info)}</p>
          <ul className="bi-counts">
            {factLines(info).map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
          {info.set.gaps.map((gap) => (
            <Alert key={gap} icon="warning">
              {gap}
            </Alert>
          ))}
          <div className="bi-choices">
            {storeChoices(info).map(({ key, label }) => (
              <div key={key} className="bi-choice">
                <Toggle label={label} on={choices[key]} onChange={(on) => setChoices({ ...choices, [key]: on })} />
                <span aria-hidden="true">{label}</span>
              </div>
            ))}
          </div>
          <Button variant="primary" icon="download" onClick={() => void start()} disabled={!Object.values(choices).some(Boolean)}>
            Import
          </Button>
        </div>
      )}
      <Button icon="folder" busy={busy && !chosen} onClick={() => void browse()}>
        {chosen ? "Choose another file…" : "Choose a backup file…"}
      </Button>
    </SectionCard>
  );
}
