// The weekly report's two switches, kept in local storage ("vx-report-on", "vx-report-monday": "on" or "off", on
// when missing); a change tells the page ("vx-report-settings") and other windows follow the storage event.
import { useEffect, useState } from "react";
import { readChoice, writeChoice } from "../page/storedChoice";

export const REPORT_ON = "vx-report-on";
export const REPORT_MONDAY = "vx-report-monday";
export const REPORT_SETTINGS = "vx-report-settings";

type Key = typeof REPORT_ON | typeof REPORT_MONDAY;

export const readReportSwitch = (key: Key) => readChoice(key, ["on", "off"] as const, "on") === "on";

export function writeReportSwitch(key: Key, on: boolean): void {
  writeChoice(key, on ? "on" : "off");
  window.dispatchEvent(new Event(REPORT_SETTINGS));
}

/** Both switches, following the page event and the storage event. */
export function useReportSwitches(): { on: boolean; monday: boolean } {
  const read = () => ({ on: readReportSwitch(REPORT_ON), monday: readReportSwitch(REPORT_MONDAY) });
  const [value, setValue] = useState(read);
  useEffect(() => {
    const reload = () => setValue(read());
    window.addEventListener(REPORT_SETTINGS, reload);
    window.addEventListener("storage", reload);
    return () => {
      window.removeEventListener(REPORT_SETTINGS, reload);
      window.removeEventListener("storage", reload);
    };
  }, []);
  return value;
}
