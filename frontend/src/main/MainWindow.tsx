// The main window's view. Until setup is done, the current terms are accepted and the history key is usable (or
// the person chose to go on without it), one full-window gate screen stands in place of the application; the
// gates are decided again on every render, so the terms gate comes back when the backend asks for it. Once the
// person is in, the frame stays mounted (hidden) under any later gate, so its pages and values survive.
import { useCallback, useEffect, useState } from "react";
import { Toaster } from "../kit";
import { ConfirmDialog } from "../frame/ConfirmDialog";
import { Frame } from "./Frame";
import { useEventOrder } from "../frame/useEventOrder";
import { TermsScreen } from "../frame/gateScreens";
import { LockedScreen } from "../privacy/LockedScreen";
import { useBackendEvent } from "../frame/useBackendEvent";
import { decideGate, type AgreementRecord } from "../state/gates";
import type { ConfirmRequest } from "../state/sharedStore";
import { invoke } from "../transport";
import { SetupWizard } from "../wizard/SetupWizard";
import "../styles/frame.css";

export function MainWindow() {
  const [setupNeeded, setSetupNeeded] = useState<boolean | undefined>(undefined);
  const [agreement, setAgreement] = useState<AgreementRecord | null>(null);
  const [agreementSettled, setAgreementSettled] = useState(false);
  const [keyPhase, setKeyPhase] = useState("plain");
  const [lockedDismissed, setLockedDismissed] = useState(false);
  const [reviewOpen, setReviewOpen] = useState(false);
  const [everIn, setEverIn] = useState(false);
  const [confirmation, setConfirmation] = useState<{ request: ConfirmRequest; answer(go: boolean): void } | null>(null);

  const loadAgreement = useCallback(
    () =>
      invoke<AgreementRecord>("get_agreement").then(
        (record) => {
          setAgreement(record);
          setAgreementSettled(true);
        },
        () => setAgreementSettled(true),
      ),
    [],
  );

  const keyPhaseOrder = useEventOrder();
  const loadKeyPhase = useCallback(() => {
    const newest = keyPhaseOrder.ask();
    invoke<{ phase?: string }>("encryption_status").then(
      (status) => newest() && typeof status?.phase === "string" && setKeyPhase(status.phase),
      () => {},
    );
  }, [keyPhaseOrder]);

  useEffect(() => {
    invoke<boolean>("setup_needed").then(
      (needed) => setSetupNeeded(needed === true),
      () => setSetupNeeded(false),
    );
    void loadAgreement();
    loadKeyPhase();
  }, [loadAgreement, loadKeyPhase]);

  useBackendEvent("agreement-required", () => void loadAgreement());
  useBackendEvent<string>("history-key-state", (phase) => {
    keyPhaseOrder.heard();
    setKeyPhase(String(phase));
  });

  const confirm = useCallback(
    (request: ConfirmRequest) =>
      new Promise<boolean>((resolve) =>
        setConfirmation({
          request,
          answer: (go) => {
            setConfirmation(null);
            resolve(go);
          },
        }),
      ),
    [],
  );
  const openReview = useCallback(() => setReviewOpen(true), []);

  const gate = decideGate({ setupNeeded, agreementSettled, agreement, keyPhase, lockedDismissed, reviewOpen });
  if (gate === "app" && !everIn) setEverIn(true);

  return (
    <>
      {gate === "wizard" && (
        <SetupWizard
          mode="first-run"
          onDone={() => {
            void loadAgreement().finally(() => setSetupNeeded(false));
          }}
        />
      )}
      {gate === "terms" && agreement && (
        <TermsScreen info={agreement} onAccepted={() => setAgreement({ ...agreement, accepted: true })} />
      )}
      {gate === "locked" && (
        <LockedScreen
          phase={keyPhase}
          onDone={() => {
            setLockedDismissed(true);
            loadKeyPhase();
          }}
        />
      )}
      {gate === "review" && <SetupWizard mode="review" onDone={() => setReviewOpen(false)} />}
      {(gate === "app" || everIn) && (
        <div className="frame-holder" hidden={gate !== "app" && gate !== "review"}>
          <Frame confirm={confirm} onOpenReview={openReview} agreement={agreement} />
        </div>
      )}
      {confirmation && (
        <ConfirmDialog
          kind={confirmation.request.kind}
          title={confirmation.request.title}
          text={confirmation.request.text}
          confirmLabel={confirmation.request.confirmLabel}
          cancelLabel={confirmation.request.cancelLabel}
          onConfirm={() => confirmation.answer(true)}
          onCancel={() => confirmation.answer(false)}
        />
      )}
      <Toaster />
    </>
  );
}
