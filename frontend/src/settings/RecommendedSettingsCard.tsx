// The card at the end of Settings → About that compares the person's settings with the recommended ones and
// puts them back in one step: idle, then either "nothing to change" or the list of changes to confirm.
import { useState } from "react";
import { Button, Icon, SectionCard, SettingRow, showToast } from "../kit";
import { invoke } from "../transport";
import "./recommended.css";

export interface SettingDifference {
  field: string;
  label: string;
  from: string;
  to: string;
}

type CardState = { kind: "idle" } | { kind: "none" } | { kind: "changes"; rows: SettingDifference[] };

export function RecommendedSettingsCard({ onRestored }: { onRestored(): void }) {
  const [state, setState] = useState<CardState>({ kind: "idle" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const compare = () => {
    setError("");
    setBusy(true);
    invoke<SettingDifference[]>("get_recommended_settings_diff")
      .then(
        (rows) => setState(rows.length ? { kind: "changes", rows } : { kind: "none" }),
        (reason) => setError(String(reason)),
      )
      .finally(() => setBusy(false));
  };

  const restore = () => {
    setError("");
    setBusy(true);
    invoke("restore_recommended_settings")
      .then(
        () => {
          setState({ kind: "idle" });
          onRestored();
          showToast("Recommended settings restored");
        },
        (reason) => setError(String(reason)),
      )
      .finally(() => setBusy(false));
  };

  return (
    <SectionCard title="Restore recommended settings" className="rec-card">
      {state.kind === "idle" && (
        <SettingRow
          label="One click back to a known-good state"
          sub="Puts speech, cleanup and typing settings back to what we actually recommend, the same combination a fresh install gets. Vocabulary, snippets, notes, history and saved API keys are never touched."
          control={
            <Button size="sm" icon="refresh" busy={busy} onClick={compare}>
              Restore recommended settings
            </Button>
          }
        />
      )}
      {state.kind === "none" && (
        <SettingRow
          label="You’re already on the recommended settings."
          control={
            <Button size="sm" variant="quiet" onClick={() => setState({ kind: "idle" })}>
              Close
            </Button>
          }
        />
      )}
      {state.kind === "changes" && (
        <>
          <p className="k-help rec-help">This will change:</p>
          <div className="rec-rows">
            {state.rows.map((row, i) => (
              <SettingRow
                key={`${row.field}-${i}`}
                label={row.label}
                sub={
                  <span className="rec-change">
                    {row.from} <Icon name="chevron-right" size={12} className="rec-arrow" /> {row.to}
                  </span>
                }
              />
            ))}
          </div>
          <div className="rec-actions">
            <Button size="sm" variant="primary" busy={busy} onClick={restore}>
              Confirm
            </Button>
            <Button size="sm" variant="quiet" onClick={() => setState({ kind: "idle" })}>
              Cancel
            </Button>
          </div>
        </>
      )}
      {error && (
        <div className="k-alert k-alert-danger rec-error" role="alert">
          <Icon name="warning" size={15} />
          <span>{error}</span>
        </div>
      )}
    </SectionCard>
  );
}
