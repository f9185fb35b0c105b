// Settings → Cleanup: the AI cleanup switch with what it needs, and where the models come from.
import { Button, SectionCard, SettingRow, Toggle } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { cleanupBlocked, cleanupSub, type CleanupReadiness } from "./cleanupView";
import "./cleanup.css";

const MORE =
  "It only runs when a dictation has something to fix: a spoken correction, or a word close to one in your Vocabulary. Then it takes a few seconds on an older computer, and most dictations cost nothing. Filler words and spoken punctuation are removed instantly either way, without AI.";

export function CleanupSection({ store, shared, onOpenPage }: PageContext) {
  const readiness = shared.cleanupReadiness as CleanupReadiness | null;
  const blocked = cleanupBlocked(readiness);
  return (
    <>
      <SectionCard title="AI cleanup">
        <SettingRow
          label={
            <>
              AI cleanup <span className="settings-optional">(optional)</span>
            </>
          }
          sub={cleanupSub(shared.aiPolish, readiness)}
          more={MORE}
          control={
            <Toggle
              label="AI cleanup"
              on={shared.aiPolish}
              disabled={blocked}
              onChange={(on) => {
                if (!blocked) void store.setFlag("aiPolish", on);
              }}
            />
          }
        />
      </SectionCard>
      <SectionCard title="Where the models come from">
        <SettingRow
          label="AI models"
          sub="Choose which speech and cleanup models to use, and how much accuracy you want, in the AI Models tab."
          control={<Button onClick={() => onOpenPage("models")}>Open AI Models</Button>}
        />
        <SettingRow
          label="Cloud providers"
          sub="Compare providers, estimate what they would cost you, and add an API key. Local stays the default. Nothing is uploaded unless you pick a cloud provider yourself."
          control={<Button onClick={() => onOpenPage("cloud")}>Open Cloud providers</Button>}
        />
      </SectionCard>
    </>
  );
}
