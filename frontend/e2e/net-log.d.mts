// The types of net-log.mjs, for the unit tests that read logs through it.
export interface NetLogs {
  browsers: number;
  foreign: string[];
  blind: string[];
}
export function readNetLogs(dir: string): NetLogs;
export function netLogFaults(read: NetLogs): string[];
