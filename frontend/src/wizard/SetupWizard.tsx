// Stand-in for the setup wizard: the frame mounts it as a start-up gate (first run) and as the setup review. It
// keeps the contract the frame relies on: finishing calls complete_setup (a failure is ignored), then onDone.
import { productName } from "../platform";
import { invoke } from "../transport";

export interface SetupWizardProps {
  onDone(): void;
  mode?: "first-run" | "review";
}

export function SetupWizard({ onDone, mode = "first-run" }: SetupWizardProps) {
  const finish = () => {
    invoke("complete_setup")
      .catch(() => {})
      .finally(onDone);
  };
  return (
    <div className="su" data-mode={mode} style={{ position: "fixed", inset: 0, zIndex: 200, display: "grid", placeItems: "center", background: "var(--ground)" }}>
      <div className="su-card" role="dialog" aria-label="Setup">
        <h1 className="su-line">Welcome to {productName}</h1>
        <button type="button" className="su-done" onClick={finish}>
          {mode === "review" ? "Done" : "Get started"}
        </button>
      </div>
    </div>
  );
}
