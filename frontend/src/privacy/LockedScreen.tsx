// The main window's locked screen: shown in place of the application while the history key is missing
// ("absent") or refused. The backup passphrase opens the spare copy of the key; the person may also go on
// without the history, or set the locked files aside and start empty.
import { useId, useState } from "react";
import { Button, FormField, showToast, TextInput, enterSaves } from "../kit";
import { keychainWord, machineWord, productName } from "../platform";
import { invoke } from "../transport";
import "./privacy.css";

export function LockedScreen({ phase, onDone }: { phase: string; onDone(): void }) {
  const [passphrase, setPassphrase] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [asideOpen, setAsideOpen] = useState(false);
  const [asideError, setAsideError] = useState("");
  const asideId = useId();

  const unlock = () => {
    if (busy || !passphrase) return;
    setBusy(true);
    setError("");
    invoke<{ phase?: string; note?: string | null }>("encryption_unlock", { passphrase }).then(
      (answer) => {
        setBusy(false);
        setPassphrase("");
        if (answer?.note) showToast(answer.note);
        // The key-state event that follows takes the screen away.
      },
      (reason) => {
        setBusy(false);
        setError(String(reason));
      },
    );
  };

  const setAside = () => {
    setAsideError("");
    invoke<string>("encryption_set_aside").then(
      (folder) => {
        const name = String(folder).split("/").filter(Boolean).pop() ?? String(folder);
        showToast(`Your locked history is kept, untouched, in ${name} in ${productName}'s folder.`);
      },
      (reason) => setAsideError(String(reason)),
    );
  };

  return (
    <div className="gate-screen locked-screen" role="dialog" aria-label="Your history is locked" data-phase={phase}>
      <h1 className="gate-title">Your history is locked</h1>
      {phase === "refused" ? (
        <p>
          {productName} could not get the key of your history from the {keychainWord}. If no keyring is running, install
          or start one (such as GNOME Keyring); if it is locked, unlock it; then quit {productName} and open it again.
          Or unlock your history here with your backup passphrase.
        </p>
      ) : (
        <p>
          This {machineWord} no longer has the key to your history. Your backup passphrase opens the spare copy of
          the key that {productName} keeps next to your history.
        </p>
      )}
      <FormField label="Backup passphrase" error={error || undefined}>
        <TextInput
          type="password"
          autoComplete="off"
          value={passphrase}
          onChange={(e: React.ChangeEvent<HTMLInputElement>) => setPassphrase(e.target.value)}
          onKeyDown={enterSaves(unlock)}
        />
      </FormField>
      <div className="locked-actions">
        <Button variant="primary" busy={busy} disabled={!passphrase} onClick={unlock}>
          Unlock
        </Button>
        <Button variant="quiet" onClick={onDone}>
          Continue without my history
        </Button>
      </div>
      <p className="k-help">
        Nobody can open your history without the key or the passphrase. While it is locked, dictations are still
        typed, but they are not saved to History.
      </p>
      <button
        type="button"
        className="locked-aside-toggle"
        aria-expanded={asideOpen}
        aria-controls={asideId}
        onClick={() => setAsideOpen(!asideOpen)}
      >
        I cannot unlock it: set the locked history aside
      </button>
      {asideOpen && (
        <div className="locked-aside" id={asideId}>
          <p>
            The locked files are moved, untouched, into a folder of their own, and {productName} starts with an empty
            history. If you find the passphrase later, the files are still there.
          </p>
          {asideError && (
            <p className="k-alert k-alert-danger" role="alert">
              {asideError}
            </p>
          )}
          <button type="button" className="locked-aside-link" onClick={setAside}>
            Set it aside and start empty
          </button>
        </div>
      )}
    </div>
  );
}
