// Settings → Typing: how dictated text reaches other applications. Every switch and the drop-down change at
// once and go back when the backend refuses (the shared state's optimistic setters); all five values are read
// once when the page opens.
import { useEffect } from "react";
import { SectionCard, Select, SettingRow, Toggle } from "../kit";
import type { PageContext } from "../main/pageContext";
import { permissionFacts } from "../state/sharedStore";

export const STOP_AFTER_CHOICES: readonly { secs: number; label: string }[] = [
  { secs: 0, label: "Never (I'll stop it)" },
  { secs: 60, label: "1 minute" },
  { secs: 120, label: "2 minutes" },
  { secs: 300, label: "5 minutes" },
  { secs: 900, label: "15 minutes" },
];

export function TypingSection({ store, shared }: PageContext) {
  useEffect(() => {
    store.loadTypingSettings();
  }, [store]);
  const showElectronRow = permissionFacts(shared.permissions).axApplies;
  const onMac = shared.platform === "macos";
  return (
    <SectionCard title="Typing">
      {showElectronRow && (
        <SettingRow
          label="Detect text fields in Electron apps"
          sub="VS Code, Slack, Discord and Chrome don't report a focused text field unless asked. Without this, dictating there can miss the field entirely. Costs those apps a bit of memory while on."
          control={
            <Toggle
              label="Detect text fields in Electron apps"
              on={shared.electronFocus}
              onChange={(on) => void store.setFlag("electronFocus", on)}
            />
          }
        />
      )}
      <SettingRow
        label="Live typing"
        sub="On: words appear instantly as you talk. Off (recommended): a short pause, then one clean result at once, which is more reliable for longer dictation."
        control={
          <Toggle label="Live typing" on={shared.liveTyping} onChange={(on) => void store.setFlag("liveTyping", on)} />
        }
      />
      <SettingRow
        label="Fix only the words that changed"
        sub="Only matters with Live typing on. When you finish, Voxmere moves through the text with the arrow keys and replaces just the words its final check corrected."
        more="Off: it deletes back to the first corrected word and types the rest again. Turn it off if an app you dictate into handles the arrow keys unusually."
        control={
          <Toggle
            label="Fix only the words that changed"
            on={shared.patchInPlace}
            onChange={(on) => void store.setFlag("patchInPlace", on)}
          />
        }
      />
      {onMac && (
        <SettingRow
          label="Re-check against your Vocabulary"
          sub="Only matters with Live typing on. Re-checks afterward against your Vocabulary for names Apple tends to mishear, adding a few seconds."
          more="Off keeps what was typed live. (Always runs when Live typing is off.)"
          control={
            <Toggle
              label="Re-check against your Vocabulary"
              on={shared.useWhisperFinal}
              onChange={(on) => void store.setFlag("useWhisperFinal", on)}
            />
          }
        />
      )}
      <SettingRow
        label="Stop automatically after"
        sub="Dictation normally runs until you stop it, however long you talk. Set a time here only if you want it to stop on its own."
        control={
          <Select
            aria-label="Stop automatically after"
            value={String(shared.maxDictationSecs)}
            onChange={(e: React.ChangeEvent<HTMLSelectElement>) => void store.setMaxDictationSecs(Number(e.target.value))}
          >
            {STOP_AFTER_CHOICES.map((choice) => (
              <option key={choice.secs} value={choice.secs}>
                {choice.label}
              </option>
            ))}
          </Select>
        }
      />
    </SectionCard>
  );
}
