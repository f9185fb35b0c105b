// The planning rows of Settings → Tasks: the planning style and the evening review ("End of day minute"). Both
// controls stay disabled until the first read answers; a change shows at once and goes back, with a sentence,
// when the backend refuses it.
import { useEffect, useState } from "react";
import { SegmentedControl, SettingRow, Toggle } from "../../kit";
import { clockHour } from "../../state/clock";
import { invoke } from "../../transport";
import { plainSentence } from "../plainSentence";
import { PLANNING_STYLES, type PlanningSettings, type PlanningStyle } from "./planningStyles";

const SAVE_FAILED = "That could not be saved. Try again.";
/** The evening review's help, its hour in the person's clock. */
const eveningHelp = () =>
  `After ${clockHour(17)}: tick what is done, write one line about the day, and pick tomorrow's first task. Off unless you turn it on.`;

export function PlanningSettingsRows() {
  const [settings, setSettings] = useState<PlanningSettings | null>(null);
  const [problem, setProblem] = useState("");

  useEffect(() => {
    let live = true;
    invoke<PlanningSettings>("planning_settings_get")
      .then((answer) => live && setSettings(answer))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const change = async (next: PlanningSettings, args: { style: string | null; evening: boolean | null }) => {
    const before = settings;
    setSettings(next);
    setProblem("");
    try {
      setSettings(await invoke<PlanningSettings>("planning_settings_set", args));
    } catch (reason) {
      setSettings(before);
      setProblem(plainSentence(reason, SAVE_FAILED));
    }
  };

  const shown = settings ?? { style: "top3" as PlanningStyle, evening: false };
  const flow = shown.style === "flow";
  return (
    <>
      <SettingRow
        label="Planning"
        sub="Planning cards appear inside the app only, never as notifications."
        more={
          <ul className="pl-style-help">
            {PLANNING_STYLES.map((style) => (
              <li key={style.id}>{`${style.label}. ${style.help}`}</li>
            ))}
          </ul>
        }
        control={
          <SegmentedControl
            label="Planning style"
            size="sm"
            value={shown.style}
            options={PLANNING_STYLES.map((style) => ({ id: style.id, label: style.label, disabled: !settings }))}
            onChange={(id) => {
              if (settings && id !== settings.style)
                void change({ ...settings, style: id as PlanningStyle }, { style: id, evening: null });
            }}
          />
        }
        note={problem ? <span role="alert">{problem}</span> : undefined}
      />
      <SettingRow
        label="End of day minute"
        sub={flow ? "Needs Top 3 or Time boxes." : eveningHelp()}
        control={
          <Toggle
            label="End of day minute"
            on={shown.evening}
            disabled={!settings || flow}
            onChange={(on) => settings && void change({ ...settings, evening: on }, { style: null, evening: on })}
          />
        }
      />
    </>
  );
}
