// The start-up gates of the main window, decided afresh on every render: first match wins.
export type Gate = "wait" | "wizard" | "terms" | "locked" | "review" | "app";

export interface AgreementRecord {
  version: string;
  accepted: boolean;
  acceptedAt?: string | number | null;
  eulaUrl?: string;
  privacyUrl?: string;
  [key: string]: unknown;
}

export interface GateInputs {
  /** undefined until `setup_needed` has answered (a failure answers false). */
  setupNeeded: boolean | undefined;
  /** false until `get_agreement` has answered or failed. */
  agreementSettled: boolean;
  agreement: AgreementRecord | null;
  keyPhase: string;
  lockedDismissed: boolean;
  reviewOpen: boolean;
}

export function decideGate(inputs: GateInputs): Gate {
  if (inputs.setupNeeded === undefined || !inputs.agreementSettled) return "wait";
  if (inputs.setupNeeded) return "wizard";
  if (inputs.agreement && !inputs.agreement.accepted) return "terms";
  if ((inputs.keyPhase === "absent" || inputs.keyPhase === "refused") && !inputs.lockedDismissed) return "locked";
  if (inputs.reviewOpen) return "review";
  return "app";
}
