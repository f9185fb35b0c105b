// Settings → General: the setup review, the theme and the dictation rows. Every control runs one of the shared
// state's operations, which show the new value at once and put the old one back when the backend refuses.
import { useState } from "react";
import { Button, SectionCard, SegmentedControl, Select, SettingRow, Toggle } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { machineWord, productName } from "../platform";
import { chooseTheme, readThemeChoice, type ThemeChoice } from "../theme";
import { BACKUP_SHORTCUT, dictationKeyChoicesFor, isSingleKey } from "../state/hotkeys";
import type { DeviceChoice, InputDevice, SharedValues } from "../state/sharedStore";

const THEME_OPTIONS = [
  { id: "system", label: "System" },
  { id: "light", label: "Light" },
  { id: "dark", label: "Dark" },
];

export function GeneralSection({ store, shared, onOpenReview }: PageContext) {
  const [theme, setTheme] = useState<ThemeChoice>(readThemeChoice);
  const pickTheme = (id: string) => {
    const choice = id as ThemeChoice;
    setTheme(choice);
    chooseTheme(choice);
  };
  return (
    <>
      <SectionCard title="Setup">
        <SettingRow
          label="Setup & status"
          sub={`See what ${productName} has on this ${machineWord}: permissions, speech model, AI cleanup. Change any of it.`}
          control={<Button onClick={onOpenReview}>Open</Button>}
        />
      </SectionCard>
      <SectionCard title="Appearance">
        <SettingRow
          label="Theme"
          sub="System follows your computer's light or dark setting. The floating icon and the prompt palette keep their own look."
          control={<SegmentedControl label="Theme" options={THEME_OPTIONS} value={theme} onChange={pickTheme} />}
        />
      </SectionCard>
      <SectionCard title="Dictation">
        <MicrophoneRow shared={shared} onChoose={(name) => void store.chooseMicrophone(name)} />
        <SettingRow
          label="Shortcut"
          sub={shortcutSub(shared.hotkey)}
          note={shortcutNote(shared) || undefined}
          control={
            <SegmentedControl
              label="Shortcut"
              options={dictationKeyChoicesFor(shared.hotkey)}
              value={shared.hotkey}
              onChange={(id) => void store.chooseHotkey(id)}
            />
          }
        />
        <SettingRow
          label="Prompt palette shortcut"
          sub="Opens your prompts over whatever you are working in, so you do not have to reach for the floating icon."
          more={`A global shortcut takes that combination away from every other program on this ${machineWord}, which is why these are all combinations nobody reaches for by habit while writing, and why "Off" is on the list. The floating icon opens the palette either way.`}
          moreLabel="Why these combinations"
          note={paletteNote(shared) || undefined}
          control={
            shared.palette && (
              <Select
                aria-label="Prompt palette shortcut"
                value={shared.palette.id}
                onChange={(e: React.ChangeEvent<HTMLSelectElement>) => void store.choosePaletteHotkey(e.target.value)}
              >
                {(shared.palette.choices ?? []).map((choice) => (
                  <option key={choice.id} value={choice.id}>
                    {choice.label}
                  </option>
                ))}
              </Select>
            )
          }
        />
        <SpeechEngineRow shared={shared} onChoose={(engine) => void store.setSpeechEngine(engine)} />
        {shared.loginSupported === true && (
          <SettingRow
            label="Launch at login"
            sub={`Start ${productName} automatically when you sign in.`}
            note={shared.loginError || shared.loginNote || undefined}
            control={
              <Toggle label="Launch at login" on={shared.loginOn} onChange={(on: boolean) => void store.setLoginItem(on)} />
            }
          />
        )}
      </SectionCard>
    </>
  );
}

export function shortcutSub(hotkey: string): string {
  const how = isSingleKey(hotkey)
    ? "Hold to record, release to finish. Double-tap to keep recording hands-free, then press once to stop."
    : "Hold to record, release to finish. Tap once to keep recording hands-free, then press again to stop.";
  return `${how} ${BACKUP_SHORTCUT} always keeps working as a backup.`;
}

export function shortcutNote({ activeShortcut, hotkeyError }: Pick<SharedValues, "activeShortcut" | "hotkeyError">) {
  if (activeShortcut && !activeShortcut.registered) {
    return `Windows would not let ${productName} use ${activeShortcut.label || "this shortcut"}. Another program is probably already using it. Pick a different combination. The floating icon keeps working either way.`;
  }
  return hotkeyError;
}

export function paletteNote({ palette, paletteError }: Pick<SharedValues, "palette" | "paletteError">) {
  if (palette && palette.id !== "off" && !palette.registered) {
    return `${palette.label} is already taken by another program on this ${machineWord}, so nothing is bound. Pick another one.`;
  }
  return paletteError;
}

/** The microphone options: the default, every device, and a chosen device that is unplugged. */
export function microphoneOptions(devices: InputDevice[], choice: DeviceChoice | null) {
  const options = [{ value: "", label: "Follow the system default" }];
  for (const device of devices) {
    options.push({ value: device.name, label: device.isDefault ? `${device.name} (system default)` : device.name });
  }
  if (choice && !choice.connected && choice.chosen.trim() !== "") {
    options.push({ value: choice.chosen, label: `${choice.chosen} (not connected)` });
  }
  return options;
}

function MicrophoneRow({ shared, onChoose }: { shared: SharedValues; onChoose(name: string): void }) {
  const choice = shared.inputDevice;
  const sub = (
    <>
      Which microphone to record from. Leave it following the system default and it will use whatever your computer
      is set to, which is what you want unless you have a headset you dictate into.
      {choice && !choice.connected && (
        <>
          {" "}
          <b>
            {choice.chosen} is not connected right now, so recording is using {choice.active || "the system default"}.
          </b>{" "}
          Your choice is kept, and it will be used again as soon as that microphone is plugged back in.
        </>
      )}
    </>
  );
  return (
    <SettingRow
      label="Microphone"
      sub={sub}
      control={
        <Select
          aria-label="Microphone"
          value={choice?.chosen ?? ""}
          onChange={(e: React.ChangeEvent<HTMLSelectElement>) => onChoose(e.target.value)}
        >
          {microphoneOptions(shared.inputDevices, choice).map((option) => (
            <option key={`${option.value}|${option.label}`} value={option.value}>
              {option.label}
            </option>
          ))}
        </Select>
      }
    />
  );
}

function SpeechEngineRow({ shared, onChoose }: { shared: SharedValues; onChoose(engine: string): void }) {
  const { speech } = shared;
  const available = speech.appleAvailable === true;
  const sub =
    `The on-device recogniser types instantly with no download; the built-in engine takes a moment longer but handles unusual words and names better. Both run entirely on this ${machineWord}.` +
    (available ? "" : " The on-device recogniser knows US English only, so it cannot take your language.");
  const waiting = available && speech.appleAuthorized === false && (speech.engine === "apple" || speech.engine === "auto");
  const note = waiting
    ? `The on-device recogniser is selected but is not ready yet, so dictation is still using the built-in engine. Restart ${productName} to start it again.`
    : shared.engineError;
  const options = [
    { id: "auto", label: "Auto" },
    { id: "whisper", label: "Built-in" },
    available
      ? { id: "apple", label: "On-device" }
      : { id: "apple", label: "On-device · n/a", disabled: true, title: `Offline recognition is not available for this ${machineWord}'s language` },
  ];
  return (
    <SettingRow
      label="Speech engine"
      sub={sub}
      note={note || undefined}
      control={<SegmentedControl label="Speech engine" options={options} value={speech.engine} onChange={onChoose} />}
    />
  );
}
