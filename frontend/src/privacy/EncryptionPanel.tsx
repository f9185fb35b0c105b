// Settings → Privacy → Encryption: the history's encryption as the person drives it. It reads the status on
// mount, on every key-state change and when a run ends, follows a run through its steps, and shows the
// backend's sentences unchanged.
import { useCallback, useEffect, useReducer, useState } from "react";
import { Button, FormField, SectionCard, SettingRow, TextInput, enterSaves } from "../kit";
import { useBackendEvent } from "../frame/useBackendEvent";
import { keychainWord, machineWord } from "../platform";
import { invoke } from "../transport";
import {
  IDLE_RUN,
  lastBackupText,
  NEEDS_BUTTON,
  outcomeText,
  panelView,
  progressFraction,
  progressLine,
  readStatus,
  runReducer,
  type EncryptionStatus,
} from "./encryptionRun";

export function EncryptionPanel({ onOpenBackup }: { onOpenBackup(): void }) {
  const [status, setStatus] = useState<EncryptionStatus | null>(null);
  const [run, dispatch] = useReducer(runReducer, IDLE_RUN);
  const [form, setForm] = useState<"on" | "finish" | null>(null);
  const [confirmOff, setConfirmOff] = useState(false);

  const load = useCallback(() => {
    invoke("encryption_status").then(
      (answer) => setStatus(readStatus(answer)),
      () => {},
    );
  }, []);
  useEffect(load, [load]);
  useBackendEvent("history-key-state", load);
  useBackendEvent<{ index?: number; total?: number; step?: string; on?: boolean }>("encryption-step", (payload) =>
    dispatch({ kind: "step", payload: payload ?? {} }),
  );
  useBackendEvent<{ on?: boolean; keyRemoved?: boolean }>("encryption-finished", (payload) => {
    dispatch({ kind: "finished", payload: payload ?? {} });
    load();
  });
  useBackendEvent<{ message?: string; cancelled?: boolean }>("encryption-failed", (payload) => {
    dispatch({ kind: "failed", payload: payload ?? {} });
    load();
  });

  const turnOff = () => {
    setConfirmOff(false);
    dispatch({ kind: "start", on: false });
    invoke("encryption_turn_off").then(
      () => {},
      (reason) => dispatch({ kind: "failed", payload: { message: String(reason) } }),
    );
  };

  const submitted = () => dispatch({ kind: "submitted" });
  const started = () => {
    setForm(null);
    dispatch({ kind: "accepted", on: true });
  };

  const view = panelView(status, run);
  const outcome = view === "running" ? null : outcomeText(run);
  return (
    <SectionCard title="Encryption">
      {view === "running" && <RunningRow run={run} />}
      {(view === "encrypted" || view === "partial") && (
        <>
          {view === "encrypted" ? (
            <SettingRow
              label={`Your history is encrypted on this ${machineWord}`}
              sub={`Every database and side file is sealed with a key that stays in the ${keychainWord}, with a spare copy locked by your backup passphrase.`}
            />
          ) : (
            <SettingRow
              label="Encryption was stopped part way"
              sub="Some files are encrypted and the rest are still as they were. Finish with your backup passphrase, or turn encryption off."
              control={
                form === null && (
                  <Button variant="primary" onClick={() => setForm("finish")}>
                    Finish
                  </Button>
                )
              }
            />
          )}
          {form === "finish" && <PassphraseForm finishing onSubmitted={submitted} onStarted={started} />}
          <SettingRow
            label="Turn encryption off"
            sub="Every file is converted back to its plain form, checked, and the key is removed."
            control={
              confirmOff ? (
                <span className="encryption-confirm">
                  <Button variant="danger" onClick={turnOff}>
                    Turn it off
                  </Button>
                  <Button variant="quiet" onClick={() => setConfirmOff(false)}>
                    Cancel
                  </Button>
                </span>
              ) : (
                <Button onClick={() => setConfirmOff(true)}>Turn off</Button>
              )
            }
          />
        </>
      )}
      {view === "locked" && (
        <SettingRow
          label="Your history is locked"
          sub={status?.phase === "loading" ? "Waiting for the key." : "The key is not at hand. Unlock it from the main window."}
        />
      )}
      {view === "off" && status && (
        <>
          <SettingRow
            label="Encrypt my history"
            sub={
              status.needs === "fresh-backup"
                ? `Your last passphrase-locked backup was made ${lastBackupText(status.lastBackupUnix)}. Make a fresh one first: it is the safety net while your history is converted.`
                : `Seals your history, notes, prompts, tasks and side files on this ${machineWord}. Your backup passphrase unlocks them if this ${machineWord} ever loses the key.`
            }
            more="Encryption protects the files on this disk if someone copies them or takes the disk. It does not hide anything from a person using your account while you are signed in, and copies made before you turned it on (file-system snapshots, older backups) stay as they were."
            moreLabel="What encryption protects against"
            control={
              status.needs ? (
                <Button onClick={onOpenBackup}>{NEEDS_BUTTON[status.needs]}</Button>
              ) : (
                form === null && (
                  <Button variant="primary" onClick={() => setForm("on")}>
                    Turn on
                  </Button>
                )
              )
            }
          />
          {form === "on" && !status.needs && (
            <PassphraseForm finishing={false} onSubmitted={submitted} onStarted={started} />
          )}
        </>
      )}
      {outcome && (
        <p className={run.error && !run.cancelled ? "k-alert k-alert-danger" : "k-alert k-alert-ok"} role="status">
          {outcome}
        </p>
      )}
    </SectionCard>
  );
}

function RunningRow({ run }: { run: typeof IDLE_RUN }) {
  const fraction = progressFraction(run);
  return (
    <div className="encryption-run">
      <SettingRow
        label={run.on ? "Encrypting your history" : "Turning encryption off"}
        sub={progressLine(run)}
        control={<Button onClick={() => void invoke("backup_cancel").catch(() => {})}>Stop</Button>}
      />
      <div
        className="encryption-bar"
        role="progressbar"
        aria-label="Conversion progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(fraction * 100)}
      >
        <div className="encryption-bar-fill" style={{ width: `${fraction * 100}%` }} />
      </div>
    </div>
  );
}

function PassphraseForm({
  finishing,
  onSubmitted,
  onStarted,
}: {
  finishing: boolean;
  onSubmitted(): void;
  onStarted(): void;
}) {
  const [passphrase, setPassphrase] = useState("");
  const [shown, setShown] = useState(false);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const submit = () => {
    if (busy) return;
    setBusy(true);
    setError("");
    onSubmitted();
    invoke("encryption_turn_on", { passphrase }).then(
      () => {
        setBusy(false);
        setPassphrase("");
        onStarted();
      },
      (reason) => {
        setBusy(false);
        setError(String(reason));
      },
    );
  };
  return (
    <div className="encryption-form">
      <FormField label="Backup passphrase" error={error || undefined}>
        <span className="encryption-passphrase">
          {/* Named on its own: the label around it also holds the Show button, whose text is no part of the name. */}
          <TextInput
            type={shown ? "text" : "password"}
            aria-label="Backup passphrase"
            autoComplete="off"
            value={passphrase}
            onChange={(e: React.ChangeEvent<HTMLInputElement>) => setPassphrase(e.target.value)}
            onKeyDown={enterSaves(submit)}
          />
          <Button variant="quiet" size="sm" onClick={() => setShown(!shown)}>
            {shown ? "Hide" : "Show"}
          </Button>
        </span>
      </FormField>
      <Button variant="primary" busy={busy} disabled={passphrase.length === 0} onClick={submit}>
        {finishing ? "Finish encrypting" : "Encrypt my history"}
      </Button>
    </div>
  );
}
