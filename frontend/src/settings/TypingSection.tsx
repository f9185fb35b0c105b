// Settings → Typing: how dictated text reaches other applications. Every switch and the drop-down change at
// once and go back when the backend refuses (the shared state's optimistic setters); all five values are read
// once when the page opens.
import { useEffect } from "react";
import { SectionCard, Select, SettingRow, Toggle } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { permissionFacts, type SharedStore, type SharedValues } from "../state/sharedStore";

type TypingFlag = "electronFocus" | "liveTyping" | "patchInPlace" | "useWhisperFinal";

/** A row whose switch is one stored flag, labelled like its row. */
function FlagRow({ store, shared, flag, label, sub, more }: {
  store: SharedStore;
  shared: SharedValues;
  flag: TypingFlag;
  label: string;
  sub: string;
  more?: string;
}) {
  return (
    <SettingRow
      label={label}
      sub={sub}
      more={more}
      control={<Toggle label={label} on={shared[flag]} onChange={(on) => void store.setFlag(flag, on)} />}
    />
  );
}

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
  const flags = { store, shared };
  return (
    <SectionCard title="Typing">
      {showElectronRow && (
        <FlagRow
          {...flags}
          flag="electronFocus"
          label="Detect text fields in Electron apps"
          sub="VS Code, Slack, Discord and Chrome don't report a focused text field unless asked. Without this, dictating there can miss the field entirely. Costs those apps a bit of memory while on."
        />
      )}
      <FlagRow
        {...flags}
        flag="liveTyping"
        label="Live typing"
        sub="On: words appear instantly as you talk. Off (recommended): a short pause, then one clean result at once, which is more reliable for longer dictation."
      />
      <FlagRow
        {...flags}
        flag="patchInPlace"
        label="Fix only the words that changed"
        sub="Only matters with Live typing on. When you finish, Voxmere moves through the text with the arrow keys and replaces just the words its final check corrected."
        more="Off: it deletes back to the first corrected word and types the rest again. Turn it off if an app you dictate into handles the arrow keys unusually."
      />
      {onMac && (
        <FlagRow
          {...flags}
          flag="useWhisperFinal"
          label="Re-check against your Vocabulary"
          sub="Only matters with Live typing on. Re-checks afterward against your Vocabulary for names the on-device recogniser tends to mishear, adding a few seconds."
          more="Off keeps what was typed live. (Always runs when Live typing is off.)"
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
