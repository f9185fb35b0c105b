// The setup wizard, drawn over the whole main window. In first-run mode it walks a new person through the terms,
// the two permissions, a speech model, the dictation key and a practice dictation; in review mode it opens on a
// status board of the same things, from which any step can be opened or the walk started again. It keeps no
// stored state of its own: everything it shows is read from the backend, and everything it changes goes back
// through commands. Events and timers live only while their step is shown.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from "react";
import { BrandMark } from "../brand/BrandMark";
import { Badge, Button, Figure, Icon, Kbd, ListRow, TextArea } from "../kit";
import { useBackendEvent } from "../frame/useBackendEvent";
import { pictureFor } from "../pictures/pictures";
import { assistantCloudProvider, privacySummary, type PrivacySummary } from "../privacy/privacySummary";
import type { AgreementRecord } from "../state/gates";
import { microphoneRow, type InputDevice } from "../state/sharedStore";
import { modelErrorOf, type ModelError } from "../models/modelEvents";
import { BACKUP_SHORTCUT, dictationKeyChoicesFor } from "../state/hotkeys";
import { invoke, listen, type Unlisten } from "../transport";
import { matchWords, passes, practiceSentences, scoreLine } from "./matchWords";
import { StatusMark } from "./StatusMark";
import { TermsLine } from "./TermsLine";
import {
  modelSub,
  permissionMark,
  permissionSub,
  stepInfo,
  stepShare,
  tryMark,
  trySub,
  WALK,
  type HistoryCount,
  type Permissions,
  type SpeechModel,
  type StepId,
} from "./wizardModel";
import "./wizard.css";
import { machineWord } from "../platform";

export interface SetupWizardProps {
  onDone(): void;
  mode?: "first-run" | "review";
}

interface Shortcut {
  label: string;
  registered: boolean;
}

const REFRESH_MS = 1200;
const LIVE_MS = 60_000;
const FOCUS_DELAY_MS = 30;

export function SetupWizard({ onDone, mode = "first-run" }: SetupWizardProps) {
  const [walkThrough, setWalkThrough] = useState(mode === "first-run");
  const [step, setStep] = useState<StepId>(mode === "first-run" ? "welcome" : "summary");
  const [permissions, setPermissions] = useState<Permissions | null>(null);
  const [devices, setDevices] = useState<InputDevice[] | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [models, setModels] = useState<SpeechModel[]>([]);
  const [chosenModel, setChosenModel] = useState<string | null>(null);
  const [choosing, setChoosing] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState("");
  const [terms, setTerms] = useState<AgreementRecord | null>(null);
  const [accepting, setAccepting] = useState(false);
  const [polishOn, setPolishOn] = useState(false);
  const [summary, setSummary] = useState<PrivacySummary | null>(null);
  const [hotkey, setHotkey] = useState<string | null>(null);
  const [hotkeyError, setHotkeyError] = useState("");
  const [shortcut, setShortcut] = useState<Shortcut | null>(null);
  const [sentenceIndex, setSentenceIndex] = useState(0);
  const [typed, setTyped] = useState("");
  const [cleaned, setCleaned] = useState("");
  const [heard, setHeard] = useState(false);
  const [live, setLive] = useState(false);
  const [ownWords, setOwnWords] = useState(false);
  const [historyCount, setHistoryCount] = useState<HistoryCount>("checking");

  const modeRef = useRef({ walkThrough, step });
  modeRef.current = { walkThrough, step };
  const practiceRef = useRef<HTMLTextAreaElement>(null);

  const micGranted = permissions?.microphone === "authorized";
  const micRow = microphoneRow(micGranted, devices);
  const axGranted = permissions?.accessibility === true;
  const anyInstalled = models.some((m) => m.installed);
  const canTry = anyInstalled && axGranted;

  // ---- reading ----

  const refresh = useCallback(async () => {
    invoke<{ count: number }>("get_history_stats").then(
      (stats) => setHistoryCount(stats.count),
      () => setHistoryCount("unread"),
    );
    try {
      setPermissions(await invoke<Permissions>("get_permissions"));
      invoke<InputDevice[]>("list_input_devices").then(setDevices, () => {});
      const answer = await invoke<{ models: SpeechModel[] }>("list_ai_models");
      const speech = (answer.models ?? []).filter((m) => m.kind === "speech");
      setModels(speech);
      setChosenModel((current) => current ?? (speech.find((m) => m.isDefault) ?? speech[0])?.id ?? null);
      setLoaded(true);
    } catch (reason) {
      setLoaded(false);
      setError(String(reason));
    }
  }, []);

  const readShortcut = useCallback(() => {
    invoke<Shortcut>("get_active_shortcut").then(setShortcut, () => {});
  }, []);

  useEffect(() => {
    void refresh();
    readShortcut();
    invoke<AgreementRecord>("get_agreement").then(setTerms, () => {});
    invoke<string>("get_hotkey").then(setHotkey, () => {});
    invoke<boolean>("get_ai_polish_enabled").then(setPolishOn, () => {});
    Promise.all([
      invoke<{ engine: string }>("get_speech_engine"),
      invoke<{ provider?: string }>("get_polish_settings"),
      invoke<boolean>("get_assistant_enabled"),
      invoke<string>("get_assistant_engine"),
    ]).then(
      ([speech, polish, assistantOn, assistantEngine]) =>
        setSummary(
          privacySummary(
            speech.engine,
            polish.provider ?? "",
            assistantCloudProvider(assistantOn, typeof assistantEngine === "string" ? assistantEngine : ""),
          ),
        ),
      () => {}, // without them the summary's texts are left out
    );
  }, [refresh, readShortcut]);

  // The permissions step ticks itself: a grant made in System Settings shows within one refresh.
  useEffect(() => {
    if (step !== "permissions") return;
    const timer = window.setInterval(() => void refresh(), REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [step, refresh]);

  useBackendEvent<{ pct?: number }>("model-progress", (payload) => {
    if (typeof payload?.pct === "number") setProgress(payload.pct);
  });
  useBackendEvent("model-done", () => {
    setProgress(null);
    void refresh();
    if (!modeRef.current.walkThrough) setStep("summary");
  });
  // Only the download this step asked for ends here; another model's failure is not this step's.
  useBackendEvent<ModelError | string>("model-error", (payload) => {
    const { id, message } = modelErrorOf(payload);
    if (id !== null && id !== chosenModel) return;
    setProgress(null);
    setError(message);
  });

  // ---- navigation ----

  const go = (next: StepId) => setStep(next);
  const forward = () => {
    if (!walkThrough) return go("summary");
    const at = WALK.indexOf(step);
    go(WALK[Math.min(at + 1, WALK.length - 1)]);
  };
  const backward = () => {
    if (!walkThrough) return go("summary");
    const at = WALK.indexOf(step);
    go(WALK[Math.max(at - 1, 0)]);
  };
  const finish = () => {
    invoke("complete_setup")
      .catch(() => {}) // the wizard closes all the same
      .finally(onDone);
  };

  // ---- actions ----

  const accept = () => {
    if (!terms) return;
    setError("");
    setAccepting(true);
    invoke("accept_agreement", { version: terms.version })
      .then(
        () => {
          setTerms({ ...terms, accepted: true });
          go("permissions");
        },
        (reason) => setError(String(reason)),
      )
      .finally(() => setAccepting(false));
  };

  const download = () => {
    if (!chosenModel) return;
    setError("");
    setProgress(0);
    invoke("download_ai_model", { id: chosenModel }).catch((reason) => {
      setProgress(null);
      setError(String(reason));
    });
    if (walkThrough) go("key");
  };

  const chooseKey = (id: string) => {
    if (id === hotkey) return;
    const previous = hotkey;
    setHotkey(id);
    setHotkeyError("");
    invoke("set_hotkey", { hotkey: id }).then(readShortcut, (reason) => {
      const text = String(reason);
      setHotkeyError(text);
      readShortcut();
      if (text.startsWith("Unknown hotkey")) setHotkey(previous);
    });
  };

  // ---- the practice step ----

  const focusPractice = useCallback(() => {
    window.setTimeout(() => practiceRef.current?.focus(), FOCUS_DELAY_MS);
  }, []);
  const reset = () => {
    setTyped("");
    setCleaned("");
    setHeard(false);
    focusPractice();
  };

  useEffect(() => {
    if (step !== "try") return;
    let liveTimer: number | undefined;
    const endLive = () => {
      window.clearTimeout(liveTimer);
      setLive(false);
    };
    const handlers: Record<string, (payload: unknown) => void> = {
      "dictation-start": () => {
        setCleaned("");
        setHeard(false);
        setLive(true);
        window.clearTimeout(liveTimer);
        liveTimer = window.setTimeout(() => setLive(false), LIVE_MS);
        focusPractice();
      },
      "dictation-cancelled": endLive,
      transcript: () => {
        setHeard(true);
        endLive();
      },
      corrected: (payload) => {
        setCleaned(typeof payload === "string" ? payload : "");
        setHeard(true);
        endLive();
      },
    };
    const pending: Promise<Unlisten>[] = Object.entries(handlers).map(([event, handle]) =>
      listen(event, (e) => handle(e.payload)),
    );
    window.addEventListener("focus", focusPractice);
    return () => {
      endLive();
      window.removeEventListener("focus", focusPractice);
      for (const p of pending) p.then((stop) => stop(), () => {});
    };
  }, [step, focusPractice]);

  useEffect(() => {
    if (step === "try" && canTry) focusPractice();
    // Entering the step decides; later changes of canTry do not move the focus.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step]);

  // ---- drawing ----

  const share = stepShare(step);
  const rootStyle = { "--su-step": share } as CSSProperties;
  const showSkip = mode === "first-run" && walkThrough && step !== "try" && terms?.accepted === true;

  return (
    <div className="su" style={rootStyle} data-mode={mode} data-step={step}>
      <div className="su-field" aria-hidden="true">
        <div className="su-wash su-wash-a" />
        <div className="su-wash su-wash-b" />
        <div className={live ? "su-aperture su-aperture-live" : "su-aperture"} />
        <div className="su-grain" />
      </div>
      <div className="su-card" key={step} role="dialog" aria-modal="true" aria-label="Setup">
        {step !== "summary" && <Header step={step} walkThrough={walkThrough} />}
        {progress !== null && (
          <div className="su-progress">
            <div
              className="su-progress-bar"
              role="progressbar"
              aria-label="Speech model download"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(progress)}
            >
              <span style={{ width: `${Math.max(0, Math.min(100, progress))}%` }} />
            </div>
            <p className="su-progress-cap">Speech model · {Math.round(progress)}%</p>
          </div>
        )}
        <div className="su-body">
          {step === "welcome" && (
            <WelcomeStep summary={summary} terms={terms} accepting={accepting} onAccept={accept} onStart={forward} />
          )}
          {step === "permissions" && (
            <>
              <p className="su-dim">
                Both are granted outside this window. Each row here ticks itself the moment you grant it, so there is
                nothing to come back and press.
              </p>
              <div className="k-list su-perms">
                <ListRow
                  lead={<StatusMark state={permissionMark(micRow === "granted", loaded)} />}
                  title="Microphone"
                  sub={micRow === "missing" ? "No microphone found" : micGranted ? "Granted" : summary?.micNote}
                  actionsAlways
                  actions={
                    micRow === "ask" && (
                      <Button variant="primary" size="sm" icon="mic" onClick={() => invoke("request_microphone").catch(() => {})}>
                        Allow microphone
                      </Button>
                    )
                  }
                />
                <ListRow
                  lead={<StatusMark state={permissionMark(axGranted, loaded)} />}
                  title="Accessibility"
                  sub={
                    axGranted ? (
                      "Granted"
                    ) : (
                      <>
                        To put text into other apps, Voxmere sends keystrokes through the X display, and this session
                        does not let it. Log in to an <b>X11 session</b> (on the login screen, choose your desktop's
                        Xorg session) and open Voxmere again. Voxmere types only your dictation, and only while you
                        are dictating.
                      </>
                    )
                  }
                />
              </div>
              <Footer walkThrough={walkThrough} ready={micGranted && axGranted} onBack={backward} onNext={forward} />
            </>
          )}
          {step === "model" && (
            <>
              <p className="su-dim">
                This is what turns your voice into text, and it runs on this {machineWord}. It is a one-time download, and it
                carries on in the background while you finish setting up.
              </p>
              {anyInstalled ? (
                <div className="k-alert k-alert-ok" role="status">
                  <Icon name="check" size={15} />
                  <span>A speech model is already installed</span>
                </div>
              ) : (
                <ModelChoice
                  models={models}
                  chosen={chosenModel}
                  choosing={choosing}
                  downloading={progress !== null}
                  onChoose={setChosenModel}
                  onChooseOther={() => setChoosing(true)}
                  onDownload={download}
                />
              )}
              <Footer
                walkThrough={walkThrough}
                ready={anyInstalled || progress !== null}
                nextDisabled={!walkThrough && progress !== null}
                onBack={backward}
                onNext={forward}
              />
            </>
          )}
          {step === "key" && (
            <>
              <p className="su-dim">
                This is the key you hold to dictate. Pick whichever one your hand already knows; you can change it
                later under Settings.
              </p>
              <div className="su-keypick" role="radiogroup" aria-label="Dictation key">
                {dictationKeyChoicesFor(hotkey).map((choice) => (
                  <label
                    key={choice.id}
                    className={choice.id === hotkey ? "su-keypick-opt su-keypick-sel" : "su-keypick-opt"}
                  >
                    <input
                      type="radio"
                      className="su-hidden"
                      name="dictation-key"
                      value={choice.id}
                      checked={choice.id === hotkey}
                      onChange={() => chooseKey(choice.id)}
                    />
                    {choice.label}
                  </label>
                ))}
              </div>
              <p className="su-dim">
                Hold to record, release to finish. Double-tap to keep recording hands-free, then press once to stop.{" "}
                {BACKUP_SHORTCUT} always keeps working as a backup.
              </p>
              {hotkeyError && <Warning text={hotkeyError} />}
              {shortcut?.label && !shortcut.registered && (
                <Warning
                  text={`Voxmere could not take ${shortcut.label}. Another program is probably already using it. Pick a different one.`}
                />
              )}
              <Footer walkThrough={walkThrough} ready={hotkey !== null} onBack={backward} onNext={forward} />
            </>
          )}
          {step === "try" && (
            <TryStep
              practiceRef={practiceRef}
              shortcutLabel={shortcut?.label ?? ""}
              sentence={practiceSentences[sentenceIndex]}
              ownWords={ownWords}
              anyInstalled={anyInstalled}
              axGranted={axGranted}
              downloading={progress !== null}
              canTry={canTry}
              typed={typed}
              cleaned={cleaned}
              heard={heard}
              summary={summary}
              walkThrough={walkThrough}
              onType={setTyped}
              onGoto={go}
              onReset={reset}
              onOwnWords={() => {
                setOwnWords(true);
                reset();
              }}
              onNextSentence={() => {
                setSentenceIndex((i) => (i + 1) % practiceSentences.length);
                reset();
              }}
              onBack={() => go(walkThrough ? "key" : "summary")}
              onFinish={finish}
            />
          )}
          {step === "summary" && (
            <Board
              micGranted={micGranted}
              axGranted={axGranted}
              loaded={loaded}
              models={models}
              polishOn={polishOn}
              historyCount={historyCount}
              shortcutLabel={shortcut?.label ?? ""}
              onOpen={go}
              onWalk={() => {
                setWalkThrough(true);
                go("welcome");
              }}
              onDone={onDone}
            />
          )}
          {error && (
            <div className="k-alert k-alert-danger su-error" role="alert">
              <Icon name="warning" size={15} />
              <span>{error}</span>
            </div>
          )}
          {showSkip && (
            <div className="su-skip-row">
              <Button variant="quiet" size="sm" className="su-skip" onClick={finish}>
                Skip setup, I’ll do this later
              </Button>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

function Header({ step, walkThrough }: { step: StepId; walkThrough: boolean }) {
  const info = stepInfo(step);
  const picture = pictureFor("welcome");
  const [before, emphasis, after] = info.title ?? ["", "", ""];
  const position = WALK.indexOf(step) + 1;
  return (
    <div className="su-head">
      <Figure
        src={picture.src}
        alt=""
        shade={picture.shade}
        ratio={step === "welcome" ? "16 / 7" : "16 / 5"}
        className="su-banner"
      >
        <div className="su-banner-top">
          {step === "welcome" && <BrandMark size="hero" />}
          <span className="su-eyebrow">{walkThrough ? `Step ${position} of 5` : info.name}</span>
        </div>
        <h1 className="k-figure-line su-line">
          {before}
          <em>{emphasis}</em>
          {after}
        </h1>
      </Figure>
    </div>
  );
}

function Footer({
  walkThrough,
  ready,
  nextDisabled = false,
  onBack,
  onNext,
}: {
  walkThrough: boolean;
  ready: boolean;
  nextDisabled?: boolean;
  onBack(): void;
  onNext(): void;
}) {
  const label = !walkThrough ? "Done" : ready ? "Continue" : "Skip for now";
  const primary = !walkThrough || ready;
  return (
    <div className="su-foot">
      <Button variant="quiet" className="su-back" onClick={onBack}>
        Back
      </Button>
      <Button variant={primary ? "primary" : "quiet"} disabled={nextDisabled} onClick={onNext}>
        {label}
      </Button>
    </div>
  );
}

function Warning({ text }: { text: string }) {
  return (
    <div className="k-alert su-warn-note" role="alert">
      <Icon name="warning" size={15} />
      <span>{text}</span>
    </div>
  );
}

function WelcomeStep({
  summary,
  terms,
  accepting,
  onAccept,
  onStart,
}: {
  summary: PrivacySummary | null;
  terms: AgreementRecord | null;
  accepting: boolean;
  onAccept(): void;
  onStart(): void;
}) {
  return (
    <>
      <p className="su-lead">Hold a key, speak, and your words are typed wherever your cursor is.</p>
      {summary && <p className="su-dim su-privacy">{summary.cardBody}</p>}
      {terms && !terms.accepted ? (
        <>
          <TermsLine terms={terms} />
          <div className="su-act">
            <Button variant="primary" busy={accepting} onClick={onAccept}>
              Agree and continue
            </Button>
          </div>
        </>
      ) : (
        <div className="su-act">
          <Button variant="primary" disabled={!terms} onClick={onStart}>
            Get started
          </Button>
        </div>
      )}
    </>
  );
}

function ModelChoice({
  models,
  chosen,
  choosing,
  downloading,
  onChoose,
  onChooseOther,
  onDownload,
}: {
  models: SpeechModel[];
  chosen: string | null;
  choosing: boolean;
  downloading: boolean;
  onChoose(id: string): void;
  onChooseOther(): void;
  onDownload(): void;
}) {
  const shown = choosing ? models : models.filter((m) => m.id === chosen);
  const chosenModel = models.find((m) => m.id === chosen);
  return (
    <>
      <div
        className="su-models"
        role={choosing ? "radiogroup" : undefined}
        aria-label={choosing ? "Speech model" : undefined}
      >
        {shown.map((model) => {
          const selected = model.id === chosen;
          const classes = ["su-model", selected && "su-model-sel", !choosing && "su-model-static"].filter(Boolean);
          const body = (
            <>
              {choosing && (
                <>
                  <input
                    type="radio"
                    className="su-hidden"
                    name="model"
                    value={model.id}
                    checked={selected}
                    onChange={() => onChoose(model.id)}
                  />
                  <span className="su-model-ring" aria-hidden="true" />
                </>
              )}
              <span className="su-model-body">
                <span className="su-model-head">
                  <span className="su-model-name">{model.name}</span>
                  <span className="su-model-size">{model.sizeMb} MB</span>
                  {model.isDefault && <Badge tone="ok">Recommended</Badge>}
                </span>
                <span className="su-model-blurb">{model.blurb}</span>
                {!model.fitsRam && (
                  <span className="su-warn">
                    <Icon name="warning" size={13} /> Needs more memory than this {machineWord} has
                  </span>
                )}
              </span>
            </>
          );
          return choosing ? (
            <label key={model.id} className={classes.join(" ")}>
              {body}
            </label>
          ) : (
            <div key={model.id} className={classes.join(" ")}>
              {body}
            </div>
          );
        })}
      </div>
      <div className="su-act">
        <Button variant="primary" icon="download" disabled={!chosenModel || downloading} onClick={onDownload}>
          {chosenModel ? `Download ${chosenModel.name} (${chosenModel.sizeMb} MB)` : "Download"}
        </Button>
        {!choosing && models.length > 1 && !downloading && (
          <Button variant="quiet" onClick={onChooseOther}>
            Choose a different model
          </Button>
        )}
      </div>
    </>
  );
}

function TryStep(props: {
  practiceRef: RefObject<HTMLTextAreaElement | null>;
  shortcutLabel: string;
  sentence: string;
  ownWords: boolean;
  anyInstalled: boolean;
  axGranted: boolean;
  downloading: boolean;
  canTry: boolean;
  typed: string;
  cleaned: string;
  heard: boolean;
  summary: PrivacySummary | null;
  walkThrough: boolean;
  onType(text: string): void;
  onGoto(step: StepId): void;
  onReset(): void;
  onOwnWords(): void;
  onNextSentence(): void;
  onBack(): void;
  onFinish(): void;
}) {
  const { sentence, typed, cleaned, ownWords, canTry } = props;
  const matches = useMemo(() => matchWords(sentence, typed), [sentence, typed]);
  const key = props.shortcutLabel ? <Kbd>{props.shortcutLabel}</Kbd> : <b>your dictation key</b>;
  const got = matches.filter((m) => m.matched).length;
  const share = matches.length ? got / matches.length : 0;
  const showCleaned = cleaned.trim() !== "" && cleaned.trim() !== typed.trim();
  return (
    <>
      <p className="su-lead">
        Hold {key} and {ownWords ? "say anything you like." : "read this out loud."}
      </p>
      {ownWords ? (
        <p className="su-dim">
          A thought, a message you owe somebody, what you are about to do next. This is the whole of it: everywhere
          else, your words land wherever the cursor is.
        </p>
      ) : (
        <p className="su-say">{sentence}</p>
      )}
      {!props.anyInstalled && props.downloading && (
        <p className="su-notice">The speech model is still arriving. The box below opens the moment it lands.</p>
      )}
      {props.anyInstalled && !props.axGranted && (
        <p className="su-notice">
          Typing into this box needs keystrokes through the X display, which this session does not allow yet.{" "}
          <Button variant="quiet" size="sm" onClick={() => props.onGoto("permissions")}>
            Go back and see how
          </Button>
        </p>
      )}
      {!props.anyInstalled && !props.downloading && (
        <p className="su-notice">
          Dictation needs a speech model, and there is none on this {machineWord} yet.{" "}
          <Button variant="quiet" size="sm" onClick={() => props.onGoto("model")}>
            Go back and download one
          </Button>
        </p>
      )}
      <TextArea
        ref={props.practiceRef}
        className="su-try"
        rows={3}
        aria-label="What you said"
        disabled={!canTry}
        placeholder={canTry ? "Your words land here" : "Waiting for the speech model"}
        value={typed}
        onChange={(e) => props.onType(e.target.value)}
      />
      {typed.trim() !== "" && (
        <div className="su-result">
          {ownWords ? (
            <>
              <p className="su-score">That is it. That is the whole product.</p>
              {props.summary && <p className="su-dim">{props.summary.cardBody}</p>}
              <div className="su-act">
                <Button onClick={props.onReset}>Say something else</Button>
              </div>
            </>
          ) : (
            <>
              <p className="su-res-label">Matched</p>
              <p className="su-words">
                {matches.map((m, i) => (
                  <span key={i} className={m.matched ? "su-word" : "su-word su-word-miss"}>
                    {m.word}{" "}
                  </span>
                ))}
              </p>
              {showCleaned && (
                <>
                  <p className="su-res-label">Cleaned</p>
                  <p className="su-cleaned">{cleaned}</p>
                </>
              )}
              <p className="su-score">{scoreLine(matches)}</p>
              {props.heard && share < 0.75 && (
                <p className="su-dim">
                  The Small model is more careful and takes longer. You can switch to it under AI Models whenever you
                  like.
                </p>
              )}
              <div className="su-act">
                {passes(matches) ? (
                  <>
                    <Button variant="primary" onClick={props.onOwnWords}>
                      Now say something of your own
                    </Button>
                    <Button variant="quiet" onClick={props.onReset}>
                      Try again
                    </Button>
                  </>
                ) : (
                  <>
                    <Button onClick={props.onReset}>Try again</Button>
                    <Button variant="quiet" onClick={props.onNextSentence}>
                      Try another sentence
                    </Button>
                  </>
                )}
              </div>
            </>
          )}
        </div>
      )}
      <div className="su-foot">
        <Button variant="quiet" className="su-back" onClick={props.onBack}>
          Back
        </Button>
        <Button variant="primary" onClick={props.onFinish}>
          {props.walkThrough ? "Start using Voxmere" : "Done"}
        </Button>
      </div>
    </>
  );
}

function Board(props: {
  micGranted: boolean;
  axGranted: boolean;
  loaded: boolean;
  models: SpeechModel[];
  polishOn: boolean;
  historyCount: HistoryCount;
  shortcutLabel: string;
  onOpen(step: StepId): void;
  onWalk(): void;
  onDone(): void;
}) {
  const { micGranted, axGranted, loaded, models } = props;
  const anyInstalled = models.some((m) => m.installed);
  return (
    <>
      <h1 className="su-title">
        Setup and <em>status</em>
      </h1>
      <p className="su-dim">
        What Voxmere has on this {machineWord} right now. Everything here is optional to change. Nothing is broken if a row is
        unticked.
      </p>
      <div className="k-list su-board">
        <ListRow
          lead={<StatusMark state={permissionMark(micGranted, loaded)} />}
          title="Microphone"
          sub={permissionSub(micGranted, loaded, "hear")}
          onClick={() => props.onOpen("permissions")}
        />
        <ListRow
          lead={<StatusMark state={permissionMark(axGranted, loaded)} />}
          title="Accessibility"
          sub={permissionSub(axGranted, loaded, "type for")}
          onClick={() => props.onOpen("permissions")}
        />
        <ListRow
          lead={<StatusMark state={anyInstalled ? "on" : "off"} />}
          title="Speech model"
          sub={modelSub(models, loaded)}
          onClick={() => props.onOpen("model")}
        />
        <ListRow
          lead={<StatusMark state={props.polishOn ? "on" : "off"} />}
          title="AI cleanup"
          sub={
            props.polishOn ? "On: fixes punctuation and product names" : "Off. Optional; change it under AI Models"
          }
        />
        <ListRow
          lead={<StatusMark state={tryMark(props.historyCount)} />}
          title="Say something"
          sub={trySub(props.historyCount)}
          onClick={() => props.onOpen("try")}
        />
      </div>
      <p className="su-keyline">
        Your dictation key is {props.shortcutLabel ? <Kbd>{props.shortcutLabel}</Kbd> : <b>not set</b>}.
      </p>
      <div className="su-foot">
        <Button variant="quiet" onClick={props.onWalk}>
          Walk through setup again
        </Button>
        <Button variant="primary" onClick={props.onDone}>
          Done
        </Button>
      </div>
    </>
  );
}
