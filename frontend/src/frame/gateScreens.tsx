// Stand-in for the terms screen, which another part of the application draws. It keeps the contract the gates
// rely on, so the gate order works end to end before it lands.
import { useState } from "react";
import { Button } from "../kit";
import type { AgreementRecord } from "../state/gates";
import { invoke } from "../transport";

export function TermsScreen({ info, onAccepted }: { info: AgreementRecord; onAccepted(): void }) {
  const [error, setError] = useState("");
  const accept = () => {
    setError("");
    invoke("accept_agreement", { version: info.version }).then(onAccepted, (reason) => setError(String(reason)));
  };
  return (
    <div className="gate-screen" role="dialog" aria-label="License Agreement">
      <h1 className="gate-title">License Agreement, version {info.version}</h1>
      {error && (
        <p className="k-alert k-alert-danger" role="alert">
          {error}
        </p>
      )}
      <Button variant="primary" onClick={accept}>
        Agree and continue
      </Button>
    </div>
  );
}
