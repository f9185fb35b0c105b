// Settings → Privacy → Updates: automatic checks, a check by hand, and installing a newer version or putting it
// off for a week. The status comes from the shared state, which the "update-status" event keeps current.
import { Button, SectionCard, SettingRow, Toggle } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { productName } from "../platform";
import type { UpdateStatus } from "../state/sharedStore";

/** The line under "This version": what the last check found, or why it could not look. */
export function updateStatusText(status: UpdateStatus | null, nowMs: number): string {
  if (!status) return "Not checked yet.";
  if (status.available && status.version) {
    const later = typeof status.laterUntil === "number" && status.laterUntil * 1000 > nowMs;
    return later
      ? `${productName} ${status.version} is available. You chose to be reminded later.`
      : `${productName} ${status.version} is ready to install.`;
  }
  if (status.reason) return `No check: ${status.reason}.`.replace(/\.\.$/, ".");
  return status.checked ? "This is the newest version." : "Not checked yet.";
}

export function UpdatesPanel({ store, shared }: Pick<PageContext, "store" | "shared">) {
  const status = shared.updateStatus;
  const current = status?.current || "";
  const note = typeof status?.note === "string" && status.available ? status.note : undefined;
  return (
    <SectionCard title="Updates">
      <SettingRow
        label="Check for updates automatically"
        sub={`Once a day ${productName} asks the maker's site whether a newer version is out. Only the version number is fetched; nothing about you is sent.`}
        control={
          <Toggle
            label="Check for updates automatically"
            on={shared.autoUpdateCheck}
            onChange={(on) => void store.setFlag("autoUpdateCheck", on)}
          />
        }
      />
      <SettingRow
        label={current ? `This version: ${current}` : "This version"}
        sub={updateStatusText(status, Date.now())}
        more={note}
        moreLabel="What is new"
        control={
          status?.available ? (
            <>
              <Button variant="primary" disabled={shared.updateBusy} onClick={() => void store.installUpdate()}>
                {shared.updateBusy ? "Installing…" : "Install and restart"}
              </Button>
              <Button variant="quiet" onClick={() => void store.updateLater()}>
                Later
              </Button>
            </>
          ) : (
            <Button icon="refresh" onClick={() => void store.checkForUpdate(false)}>
              Check now
            </Button>
          )
        }
      />
    </SectionCard>
  );
}
