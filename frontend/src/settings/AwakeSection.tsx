// Settings → Keep awake: the switch with what keep awake is doing now, how long a period runs, whether the screen
// stays on too, and when a low battery ends it.
import { Select, SectionCard, SettingRow, Toggle } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { machineWord } from "../platform";

interface KeepAwakeStatusRecord {
  active?: boolean;
  label?: string;
}

interface DurationChoice {
  minutes: number;
  label: string;
}

function durationChoices(choices: unknown): DurationChoice[] {
  if (!Array.isArray(choices)) return [];
  return choices.filter(
    (c): c is DurationChoice => typeof c === "object" && c !== null && typeof c.minutes === "number" && typeof c.label === "string",
  );
}

/** What the battery row says about the floor that ends keep awake on battery power. */
export function batteryFloorText(floor: number | undefined): string {
  if (!floor) return "Keeps going on battery power until the time is up.";
  return `Turns itself off on battery power once the battery is down to ${floor}%.`;
}

export function AwakeSection({ store, shared }: PageContext) {
  const status = (shared.keepAwake ?? {}) as KeepAwakeStatusRecord;
  const settings = shared.keepAwakeSettings;
  const choices = durationChoices(settings?.choices);
  const active = status.active === true;
  return (
    <SectionCard title="Keep awake">
      <SettingRow
        label="Keep this computer awake"
        sub={
          active
            ? status.label
            : `Stops this ${machineWord} from going to sleep for a while, so a long dictation or a download is not cut off.`
        }
        note={shared.keepAwakeError || undefined}
        control={<Toggle label="Keep awake" on={active} onChange={() => void store.toggleKeepAwake()} />}
      />
      <SettingRow
        label="How long"
        sub="Each time you switch it on, it runs this long and then lets the computer sleep again."
        control={
          <Select
            aria-label="How long"
            value={String(settings?.default_minutes ?? 120)}
            onChange={(e) => void store.chooseKeepAwakeLength(Number(e.target.value))}
          >
            {choices.map((choice) => (
              <option key={choice.minutes} value={choice.minutes}>
                {choice.label}
              </option>
            ))}
          </Select>
        }
      />
      <SettingRow
        label="Keep the screen on too"
        sub="Off lets the screen dim and turn off as usual while the computer stays awake."
        control={
          <Toggle
            label="Keep the screen on too"
            on={settings?.display_on !== false}
            onChange={(on) => void store.setKeepAwakeDisplayOn(on)}
          />
        }
      />
      <SettingRow label="On battery" sub={batteryFloorText(settings?.battery_floor)} />
    </SectionCard>
  );
}
