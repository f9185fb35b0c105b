// Settings → Backup: setting up backups, backing up by hand and following it, keeping the passphrase on this
// computer, the schedule, the style and the sets kept, and the result of the last backup. A running job is
// followed through the long-job store, which the Import page shares.
import { useCallback, useEffect, useState } from "react";
import {
  Alert,
  Button,
  enterSaves,
  FormField,
  SectionCard,
  Select,
  SegmentedControl,
  SettingRow,
  showToast,
  TextInput,
  Toggle,
} from "../kit";
import { keychainWord, machineWord } from "../platform";
import { invoke, listen } from "../transport";
import {
  count,
  folderHoldsText,
  meterOf,
  noun,
  progressPercent,
  saveAllowed,
  savedSentence,
  shownView,
  sizeText,
  timeSince,
  timeUntil,
  type Rating,
  type ScreenView,
  type SetupForm,
} from "./backupText";
import { begin, fail, reset, startJobStore, useJobRecord } from "./jobStore";
import "./backup.css";

type Schedule = "off" | "daily" | "weekly";
type Style = "complete" | "updates";

interface Prefs {
  configured: boolean;
  folder: string | null;
  includeAudio: boolean;
  protected: boolean;
  schedule: Schedule;
  automaticStyle: Style;
  keepSets: number;
  rememberPassphrase: boolean;
}

/** What small updates hold, and when a run makes a complete file instead. */
const UPDATES_TEXT =
  "One complete file, then small updates with only the new dictations and notes. After you change or delete one that is already backed up, the next backup is a complete file again.";

/** The sentences of a summary's or a status's notices (none when the key is missing). */
const noticesOf = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v !== "") : [];

interface Status {
  lastSuccessUnix: number | null;
  lastError: string | null;
  needsPassphrase: boolean;
  nextDueUnix: number | null;
  sets: number;
  files: number;
  bytes: number;
  /** What the last written backup left out, one sentence each. */
  lastNotices?: string[];
}

interface Estimate {
  historyRows: number;
  archiveRows: number;
  audioBytes: number | null;
}

interface Listed {
  path: string;
  name: string;
  bytes: number;
  createdUnix: number;
  protected: boolean;
}

const DEFAULT_PREFS: Prefs = {
  configured: false,
  folder: null,
  includeAudio: true,
  protected: true,
  schedule: "off",
  automaticStyle: "complete",
  keepSets: 3,
  rememberPassphrase: false,
};

const SCHEDULE_LABELS: Record<Schedule, string> = { off: "Off", daily: "Every day", weekly: "Every week" };
const KEEP_CHOICES = [1, 2, 3, 5, 10];
const WRONG_LAST = "That is not the passphrase of your last backup. Check it, or choose a new one under Change settings.";

interface StartArgs {
  passphrase?: string | null;
  useRemembered?: boolean;
  remember?: boolean | null;
  schedule?: Schedule | null;
  style?: Style | null;
  isSetup?: boolean;
  folder?: string;
  includeAudio?: boolean;
}

function PassphraseMeter({ rating }: { rating: Rating | null }) {
  const meter = meterOf(rating);
  return (
    <div className="bk-meter">
      <div className={`bk-bars bk-${meter.tone}`} aria-label={meter.label}>
        {[1, 2, 3, 4, 5].map((bar) => (
          <span key={bar} className={bar <= meter.bars && meter.label !== "Not set" ? "bk-bar on" : "bk-bar"} />
        ))}
        <span className="bk-meter-label">{meter.label}</span>
      </div>
      <ul className="bk-checklist">
        {meter.rules.map((rule) => (
          <li key={rule.text} className={rule.met ? "met" : ""}>
            {rule.met ? "✓" : "○"} {rule.text}
          </li>
        ))}
      </ul>
      {meter.hint && <p className="bk-hint">{meter.hint}</p>}
    </div>
  );
}

function useRating(text: string, active: boolean): Rating | null {
  const [rating, setRating] = useState<Rating | null>(null);
  useEffect(() => {
    if (!active || !text) {
      setRating(null);
      return;
    }
    const timer = setTimeout(() => {
      invoke<Rating>("backup_check_passphrase", { passphrase: text }).then(setRating, () => setRating(null));
    }, 120);
    return () => clearTimeout(timer);
  }, [text, active]);
  return rating;
}

/** What the screen needs of the frame: switching the main window to another page ("import"). */
export interface BackupSectionProps {
  onOpenPage(page: string): void;
}

export function BackupSection({ onOpenPage }: BackupSectionProps) {
  const job = useJobRecord();
  const [prefs, setPrefs] = useState<Prefs | null>(null);
  const [status, setStatus] = useState<Status | null>(null);
  const [estimate, setEstimate] = useState<Estimate | null>(null);
  const [encrypted, setEncrypted] = useState(false);
  const [newest, setNewest] = useState<Listed | null | undefined>(undefined);
  const [view, setView] = useState<ScreenView>("home");
  const [pending, setPending] = useState<Schedule>("off");
  const [form, setForm] = useState<SetupForm>({
    folder: null,
    protection: "passphrase",
    passphrase: "",
    repeat: "",
    generated: false,
    savedIt: false,
    understood: false,
  });
  const [formSchedule, setFormSchedule] = useState<Schedule>("daily");
  const [formStyle, setFormStyle] = useState<Style>("complete");
  const [formAudio, setFormAudio] = useState(true);
  const [keepOn, setKeepOn] = useState(false);
  const [shown, setShown] = useState(false);
  const [fieldError, setFieldError] = useState("");
  const [busy, setBusy] = useState(false);
  const rating = useRating(form.passphrase, view !== "home");

  const loadStatus = useCallback(() => {
    invoke<Status>("backup_status").then(setStatus, () => setStatus(null));
    invoke<Prefs>("backup_get_prefs").then(setPrefs, () => setPrefs(DEFAULT_PREFS));
  }, []);
  useEffect(() => {
    void startJobStore();
    loadStatus();
    invoke<Estimate>("backup_estimate").then(setEstimate, () => setEstimate(null));
    invoke<{ phase: string }>("encryption_status").then(
      (s) => setEncrypted(s.phase !== "plain"),
      () => setEncrypted(false),
    );
  }, [loadStatus]);
  useEffect(() => {
    const pending = listen("backup-state-changed", () => loadStatus());
    return () => {
      pending.then((stop) => stop(), () => {});
    };
  }, [loadStatus]);

  const folder = prefs?.configured ? prefs.folder : null;
  useEffect(() => {
    if (!folder) return;
    setNewest(undefined);
    invoke<Listed[]>("backup_list", { folder }).then(
      (files) => setNewest(files[0] ?? null),
      () => setNewest(null),
    );
  }, [folder, job.summary]);
  const jobEnded = job.kind === "backup" && !job.running && (job.summary !== null || job.error !== "" || job.cancelled);
  useEffect(() => {
    if (jobEnded) loadStatus();
  }, [jobEnded, loadStatus]);

  if (!prefs) return null;
  const which = shownView(true, prefs.configured, job, view);

  const startBackup = (args: StartArgs) => {
    begin("backup");
    setView("home");
    invoke("backup_start", {
      folder: args.folder ?? prefs.folder ?? "",
      includeAudio: args.includeAudio ?? prefs.includeAudio,
      passphrase: args.passphrase ?? null,
      useRemembered: args.useRemembered ?? false,
      remember: args.remember ?? null,
      schedule: args.schedule ?? null,
      style: args.style ?? null,
      isSetup: args.isSetup ?? false,
    }).catch((reason) => fail("backup", String(reason)));
  };

  const openSetup = () => {
    setForm({
      folder: prefs.folder,
      protection: prefs.configured && !prefs.protected ? "none" : "passphrase",
      passphrase: "",
      repeat: "",
      generated: false,
      savedIt: false,
      understood: false,
    });
    setFormAudio(prefs.configured ? prefs.includeAudio : true);
    setFormSchedule(prefs.configured ? prefs.schedule : "daily");
    setFormStyle(prefs.configured ? prefs.automaticStyle : "complete");
    setKeepOn(prefs.configured ? prefs.rememberPassphrase : false);
    setFieldError("");
    setShown(false);
    setView("setup");
  };

  const backUpNow = () => {
    if (!prefs.folder) return openSetup();
    if (prefs.protected && prefs.rememberPassphrase) return startBackup({ useRemembered: true });
    if (prefs.protected) {
      setForm((f) => ({ ...f, passphrase: "" }));
      setFieldError("");
      return setView("ask");
    }
    startBackup({});
  };

  const setSchedule = (schedule: Schedule, keepSets = prefs.keepSets, style: Style | null = null) => {
    if (schedule !== "off" && prefs.protected && !prefs.rememberPassphrase) {
      setPending(schedule);
      setForm((f) => ({ ...f, passphrase: "" }));
      setFieldError("");
      return setView("keep");
    }
    invoke<Prefs>("backup_set_schedule", { schedule, keepSets, style }).then(
      (answer) => {
        setPrefs(answer);
        loadStatus();
      },
      (reason) => showToast(String(reason)),
    );
  };

  const passphraseField = (help: string, onEnter?: () => void) => (
    <FormField label="Passphrase" help={fieldError ? undefined : help} error={fieldError || undefined}>
      <div className="bk-passphrase">
        <TextInput
          type={shown ? "text" : "password"}
          value={form.passphrase}
          aria-label="Passphrase"
          onChange={(e) => setForm((f) => ({ ...f, passphrase: e.target.value, generated: false }))}
          onKeyDown={enterSaves(() => onEnter?.())}
        />
        <Button size="sm" variant="quiet" onClick={() => setShown((s) => !s)}>
          {shown ? "Hide" : "Show"}
        </Button>
      </div>
    </FormField>
  );

  if (which === "running") {
    const percent = progressPercent(job.done, job.total);
    const restore = job.kind === "restore";
    return (
      <SectionCard title={restore ? "Importing a backup" : "Backing up"}>
        <p className="bk-text">
          {restore
            ? "An import is running. You can follow it on the Import page."
            : job.scheduled
              ? "A scheduled backup is running. You can keep using Voxmere while this runs."
              : "Saving your history. You can keep using Voxmere while this runs."}
        </p>
        <div className={percent === null ? "bk-progress idle" : "bk-progress"}>
          <div className="bk-progress-fill" style={{ width: `${percent ?? 0}%` }} />
        </div>
        <p className="bk-progress-text">
          {percent === null ? "Getting ready…" : `${count(job.done)} of ${count(job.total)}`}
        </p>
        {restore ? (
          <Button onClick={() => onOpenPage("import")}>Go to Import</Button>
        ) : (
          <Button icon="stop" onClick={() => void invoke("backup_cancel").catch(() => {})}>
            Stop
          </Button>
        )}
      </SectionCard>
    );
  }

  if (which === "saved" && job.summary) {
    const summary = job.summary;
    return (
      <SectionCard title="Backup saved">
        <p className="bk-text">
          <strong>{String(summary.name ?? "")}</strong>
          {savedSentence(summary, prefs.keepSets)}
        </p>
        {noticesOf(summary.notices).map((notice) => (
          <Alert key={notice} tone="plain" icon="warning">
            {notice}
          </Alert>
        ))}
        {typeof summary.keepError === "string" && summary.keepError && (
          <Alert tone="danger">The backup is saved, but: {summary.keepError}</Alert>
        )}
        <Button variant="primary" onClick={reset}>
          Done
        </Button>
      </SectionCard>
    );
  }

  if (which === "failed") {
    const title = job.cancelled
      ? "Backup stopped"
      : job.needsPassphrase
        ? "The backup needs your passphrase"
        : "The backup was not saved";
    return (
      <SectionCard title={title}>
        {job.cancelled ? (
          <p className="bk-text">You stopped it. Nothing was saved and nothing was left behind.</p>
        ) : (
          <Alert tone="danger">{job.error}</Alert>
        )}
        <div className="bk-actions">
          {job.needsPassphrase ? (
            <>
              <Button
                variant="primary"
                onClick={() => {
                  reset();
                  setForm((f) => ({ ...f, passphrase: "" }));
                  setFieldError("");
                  setView("ask");
                }}
              >
                Enter the passphrase
              </Button>
              <Button variant="quiet" onClick={reset}>
                Not now
              </Button>
            </>
          ) : (
            <Button onClick={reset}>Back</Button>
          )}
        </div>
      </SectionCard>
    );
  }

  if (which === "ask") {
    const submit = async () => {
      if (!form.passphrase) return;
      setBusy(true);
      setFieldError("");
      try {
        if (newest?.protected)
          await invoke("backup_inspect_file", { path: newest.path, passphrase: form.passphrase });
        startBackup({ passphrase: form.passphrase });
      } catch (reason) {
        const text = String(reason);
        setFieldError(text.includes("did not open") ? WRONG_LAST : text);
      } finally {
        setBusy(false);
      }
    };
    return (
      <SectionCard title="Back up now">
        {passphraseField("Use the same passphrase as your earlier backups, so every backup opens with one.", submit)}
        <div className="bk-actions">
          <Button variant="primary" busy={busy} disabled={!form.passphrase} onClick={submit}>
            Back up
          </Button>
          <Button variant="quiet" onClick={() => setView("home")}>
            Cancel
          </Button>
        </div>
      </SectionCard>
    );
  }

  if (which === "keep") {
    const submit = () => {
      setBusy(true);
      setFieldError("");
      invoke<Prefs>("backup_remember_passphrase", { passphrase: form.passphrase })
        .then(async (answer) => {
          setPrefs(answer);
          if (pending !== "off")
            setPrefs(await invoke<Prefs>("backup_set_schedule", { schedule: pending, keepSets: answer.keepSets, style: null }));
          setView("home");
          loadStatus();
        })
        .catch((reason) => setFieldError(String(reason)))
        .finally(() => setBusy(false));
    };
    return (
      <SectionCard title="Keep your passphrase on this computer">
        <p className="bk-text">
          Automatic backups need your passphrase, so it has to be kept on this {machineWord}, in its {keychainWord}.
          It is never written into a file and never leaves this {machineWord}.
        </p>
        {passphraseField("The passphrase of your backups. It has to open your last backup, so a typing slip is not kept.", submit)}
        <div className="bk-actions">
          <Button variant="primary" busy={busy} disabled={!form.passphrase} onClick={submit}>
            {pending === "off" ? "Keep it" : `Keep it and back up ${SCHEDULE_LABELS[pending].toLowerCase()}`}
          </Button>
          <Button variant="quiet" onClick={() => setView("home")}>
            Cancel
          </Button>
        </div>
      </SectionCard>
    );
  }

  if (which === "setup") {
    const keepEffective = form.protection === "passphrase" && (formSchedule !== "off" || keepOn);
    const allowed = saveAllowed(form, rating);
    const chooseFolder = async () => {
      const call = invoke as unknown as (name: string, args: unknown) => Promise<string | null>;
      const chosen = await call("plugin:dialog|open", { multiple: false, directory: true }).catch(() => null);
      if (chosen) setForm((f) => ({ ...f, folder: chosen }));
    };
    const generate = () =>
      invoke<string>("backup_generate_passphrase").then(
        (text) => {
          setForm((f) => ({ ...f, passphrase: text, repeat: "", generated: true, savedIt: false }));
          setShown(true);
        },
        (reason) => setFieldError(String(reason)),
      );
    const copy = () =>
      navigator.clipboard.writeText(form.passphrase).then(
        () => showToast("Passphrase copied"),
        () => showToast("Select the passphrase and copy it yourself"),
      );
    const save = () =>
      startBackup({
        folder: form.folder ?? "",
        includeAudio: formAudio,
        passphrase: form.protection === "passphrase" ? form.passphrase : null,
        remember: form.protection === "passphrase" ? keepEffective : false,
        schedule: formSchedule,
        style: formStyle,
        isSetup: true,
      });
    return (
      <SectionCard title={prefs.configured ? "Backup settings" : "Set up backups"}>
        <SettingRow
          label="Where to save"
          sub={
            form.folder ??
            "An external drive, or a folder that another service keeps in sync. Nothing is uploaded by Voxmere."
          }
          control={
            <Button icon="folder" onClick={() => void chooseFolder()}>
              {form.folder ? "Change" : "Choose a folder"}
            </Button>
          }
        />
        <SettingRow
          label="Recordings"
          sub={
            estimate?.audioBytes != null
              ? `Include the recordings of your dictations, about ${sizeText(estimate.audioBytes)}.`
              : "Include the recordings of your dictations. They are most of a backup's size."
          }
          control={<Toggle label="Recordings" on={formAudio} onChange={setFormAudio} />}
        />
        <SettingRow
          label="Back up automatically"
          control={
            <SegmentedControl
              label="Back up automatically"
              value={formSchedule}
              onChange={(id) => setFormSchedule(id as Schedule)}
              options={(["off", "daily", "weekly"] as Schedule[]).map((id) => ({ id, label: SCHEDULE_LABELS[id] }))}
            />
          }
        />
        {formSchedule !== "off" && (
          <SettingRow
            label="Each automatic backup is"
            sub={
              formStyle === "complete"
                ? "A complete file each time: any one of them brings everything back."
                : UPDATES_TEXT
            }
            control={
              <SegmentedControl
                label="Each automatic backup is"
                value={formStyle}
                onChange={(id) => setFormStyle(id as Style)}
                options={[
                  { id: "complete", label: "A complete file" },
                  { id: "updates", label: "Small updates" },
                ]}
              />
            }
          />
        )}
        <SettingRow
          label="Lock with a passphrase"
          control={
            <SegmentedControl
              label="Lock with a passphrase"
              value={form.protection}
              onChange={(id) => setForm((f) => ({ ...f, protection: id as "passphrase" | "none" }))}
              options={[
                { id: "passphrase", label: "Passphrase" },
                {
                  id: "none",
                  label: "None",
                  disabled: encrypted,
                  title: encrypted ? "Your history is encrypted, so its backups are always locked too." : undefined,
                },
              ]}
            />
          }
        />
        {form.protection === "passphrase" ? (
          <div className="bk-lock">
            <div className="bk-passphrase-row">
              {passphraseField("Twelve characters or more. A few unrelated words are easy to type and hard to guess.")}
              <Button size="sm" icon="copy" disabled={!form.passphrase} onClick={() => void copy()}>
                Copy
              </Button>
            </div>
            <PassphraseMeter rating={rating} />
            {!form.generated && (
              <FormField label="Type it again">
                <TextInput
                  type={shown ? "text" : "password"}
                  aria-label="Type it again"
                  value={form.repeat}
                  onChange={(e) => setForm((f) => ({ ...f, repeat: e.target.value }))}
                />
              </FormField>
            )}
            <Button size="sm" icon="refresh" onClick={() => void generate()}>
              Generate one for me
            </Button>
            {form.generated && (
              <div className="bk-keep-row">
                <Toggle
                  label="I have saved this passphrase somewhere safe, such as a password manager."
                  on={form.savedIt}
                  onChange={(on) => setForm((f) => ({ ...f, savedIt: on }))}
                />
                <span className="bk-toggle-label">
                  I have saved this passphrase somewhere safe, such as a password manager.
                </span>
              </div>
            )}
            <div className="bk-keep-row">
              <Toggle
                label={`Keep the passphrase on this ${machineWord}`}
                on={keepEffective}
                disabled={formSchedule !== "off"}
                onChange={setKeepOn}
              />
              <span className="bk-toggle-label">Keep the passphrase on this {machineWord}</span>
            </div>
            <Alert tone="plain" icon="key">
              If you forget this passphrase, nobody can open your backups, including us. Keep it somewhere safe.
            </Alert>
          </div>
        ) : (
          <div className="bk-lock">
            <Alert tone="danger">A backup with no passphrase is not private.</Alert>
            <div className="bk-keep-row">
              <Toggle
                label="I understand that anyone who gets the file can read it."
                on={form.understood}
                onChange={(on) => setForm((f) => ({ ...f, understood: on }))}
              />
              <span className="bk-toggle-label">I understand that anyone who gets the file can read it.</span>
            </div>
          </div>
        )}
        <div className="bk-actions">
          <Button variant="primary" disabled={!allowed} onClick={save}>
            Save and back up now
          </Button>
          {prefs.configured && (
            <Button variant="quiet" onClick={() => setView("home")}>
              Cancel
            </Button>
          )}
        </div>
      </SectionCard>
    );
  }

  const restoreCard = (
    <SectionCard title="Restore">
      <SettingRow
        label="Bring a backup back in"
        sub="Choose a backup file on the Import page to see what it holds and bring back what is missing."
        control={<Button onClick={() => onOpenPage("import")}>Go to Import</Button>}
      />
    </SectionCard>
  );

  if (which === "welcome") {
    const dictations = (estimate?.historyRows ?? 0) + (estimate?.archiveRows ?? 0);
    return (
      <>
        <SectionCard title="Backups">
          <SettingRow
            label="Back up your history"
            sub={`${dictations > 0 ? `You have ${noun(dictations, "dictation", "dictations")} so far. ` : ""}A backup is one file in a folder you choose, locked with a passphrase, that brings everything back on this or another computer.`}
            control={
              <Button variant="primary" onClick={openSetup}>
                Set up backups
              </Button>
            }
          />
        </SectionCard>
        {restoreCard}
      </>
    );
  }

  const lastText =
    newest === undefined
      ? "Looking for your last backup…"
      : newest
        ? `Last backup ${timeSince(newest.createdUnix)}, ${sizeText(newest.bytes)}.`
        : "No backup in this folder yet.";
  const next = status?.nextDueUnix != null ? ` Next one ${timeUntil(status.nextDueUnix)}.` : "";
  const styleText =
    prefs.automaticStyle === "complete"
      ? " Each one is a complete file."
      : ` ${UPDATES_TEXT}`;
  const leftOut = noticesOf(status?.lastNotices).join(" ");
  const protection = !prefs.protected
    ? { text: "No passphrase. Anyone who gets a backup file can read it.", tone: "danger" as const }
    : prefs.rememberPassphrase
      ? {
          text: `Locked with a passphrase kept on this ${machineWord} in its ${keychainWord}, so that backups can run by themselves.`,
          tone: "neutral" as const,
        }
      : { text: "Locked with a passphrase. You enter it each time, so backups cannot run by themselves.", tone: "neutral" as const };
  return (
    <>
      <SectionCard title="Backups" actions={<Button size="sm" onClick={openSetup}>Change settings</Button>}>
        <SettingRow
          label="Back up now"
          sub={`${lastText} A full backup you can copy to another computer on its own.`}
          note={leftOut || undefined}
          control={
            <Button variant="primary" icon="download" onClick={backUpNow}>
              Back up now
            </Button>
          }
        />
        <SettingRow
          label="Automatic backups"
          sub={
            prefs.schedule === "off"
              ? "Off. A backup is made only when you press Back up now."
              : `${SCHEDULE_LABELS[prefs.schedule]}.${next}${styleText}`
          }
          note={
            prefs.schedule !== "off" && status?.lastError
              ? `The last backup did not work: ${status.lastError}${status.nextDueUnix != null ? ` It will try again ${timeUntil(status.nextDueUnix)}.` : ""}`
              : undefined
          }
          tone={prefs.schedule !== "off" && status?.lastError ? "danger" : "neutral"}
          control={
            <Select
              aria-label="Automatic backups"
              value={prefs.schedule}
              onChange={(e) => setSchedule(e.target.value as Schedule)}
            >
              {(["off", "daily", "weekly"] as Schedule[]).map((id) => (
                <option key={id} value={id}>
                  {SCHEDULE_LABELS[id]}
                </option>
              ))}
            </Select>
          }
        />
        {prefs.schedule !== "off" && (
          <SettingRow
            label="Each automatic backup is"
            control={
              <Select
                aria-label="Each automatic backup is"
                value={prefs.automaticStyle}
                onChange={(e) => setSchedule(prefs.schedule, prefs.keepSets, e.target.value as Style)}
              >
                <option value="complete">A complete file</option>
                <option value="updates">Small updates</option>
              </Select>
            }
          />
        )}
        <SettingRow
          label="Keep"
          sub={`Older ones are removed after a new one is saved and checked, and only ones Voxmere made. ${folderHoldsText(status?.files ?? 0, status?.sets ?? 0, status?.bytes ?? 0)}`}
          control={
            <Select
              aria-label="Keep"
              value={String(prefs.keepSets)}
              onChange={(e) => setSchedule(prefs.schedule, Number(e.target.value))}
            >
              {KEEP_CHOICES.map((n) => (
                <option key={n} value={n}>
                  {n === 1 ? "The last one" : `The last ${n}`}
                </option>
              ))}
            </Select>
          }
        />
        <SettingRow label="Saved in" sub={prefs.folder ?? ""} />
        <SettingRow
          label="Contents"
          sub={`Dictations, notes, prompts and tasks${prefs.includeAudio ? ", with recordings" : ", without recordings"}. Files attached to tasks are not in a backup, only their names.`}
        />
        <SettingRow
          label="Protection"
          sub={protection.text}
          tone={protection.tone}
          control={
            status?.needsPassphrase ? (
              <Button
                onClick={() => {
                  setPending(prefs.schedule);
                  setView("keep");
                }}
              >
                Enter it again
              </Button>
            ) : prefs.protected && prefs.rememberPassphrase ? (
              <Button
                onClick={() =>
                  invoke<Prefs>("backup_forget_passphrase").then(
                    (answer) => {
                      setPrefs(answer);
                      loadStatus();
                      showToast(`The passphrase is no longer kept on this ${machineWord}`);
                    },
                    (reason) => {
                      // The choices may be saved even when the keychain kept its item: show them as they are now.
                      loadStatus();
                      showToast(String(reason));
                    },
                  )
                }
              >
                Stop keeping it
              </Button>
            ) : prefs.protected ? (
              <Button
                onClick={() => {
                  setPending("off");
                  setView("keep");
                }}
              >
                Keep it
              </Button>
            ) : undefined
          }
        />
      </SectionCard>
      {restoreCard}
    </>
  );
}
