// Settings → Privacy: Offline Lock, the encryption of the stored history, then updates.
import { SectionCard, SettingRow, Toggle } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { machineWord } from "../platform";
import { EncryptionPanel } from "../privacy/EncryptionPanel";
import "../privacy/privacy.css";
import { UpdatesPanel } from "./UpdatesPanel";

export function PrivacySection({ store, shared, onSection }: PageContext) {
  return (
    <>
      <SectionCard title="Offline Lock">
        <SettingRow
          label="Stop this app connecting to anything"
          sub={`Dictation already happens on this ${machineWord}. Offline Lock also stops every connection: the update check, model downloads, and cloud speech or cleanup even when a key is saved.`}
          more="Turning it off restores everything as it was, with your settings kept. You can also switch it from the tray icon's menu or from the card at the bottom of the sidebar. Downloading a speech model or checking for an update needs it off first."
          control={
            <Toggle label="Offline Lock" on={shared.offlineLock} onChange={() => void store.toggleOfflineLock()} />
          }
        />
      </SectionCard>
      <EncryptionPanel onOpenBackup={() => onSection("backup")} />
      <UpdatesPanel store={store} shared={shared} />
    </>
  );
}
