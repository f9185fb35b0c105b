// The two follow-up switches the task forms show: "remind at task time" (a task with a day and a time gets a
// reminder at its start unless the person picks another) and the end check-in default (a task with a length is
// asked about when its time is up unless it says otherwise). Each starts as on, is read once per window with its
// getter on the first use and then follows its change event, so every form of the window shows the same value.
// A failed read leaves the switch as it stood.
import { useSyncExternalStore } from "react";
import { invoke, listen } from "../transport";

type Getter = "get_remind_at_task_time" | "get_end_checkin_default";

interface Switch {
  value: boolean;
  started: boolean;
  subscribers: Set<() => void>;
}

const SWITCHES = {
  remindAtTaskTime: { getter: "get_remind_at_task_time", event: "remind-at-task-time" },
  endCheckinDefault: { getter: "get_end_checkin_default", event: "end-checkin-default" },
} as const satisfies Record<string, { getter: Getter; event: string }>;

type SwitchName = keyof typeof SWITCHES;

let states = new Map<SwitchName, Switch>();

function stateOf(name: SwitchName): Switch {
  let state = states.get(name);
  if (!state) {
    state = { value: true, started: false, subscribers: new Set() };
    states.set(name, state);
  }
  return state;
}

function set(name: SwitchName, value: unknown, generation: Map<SwitchName, Switch>): void {
  const state = generation.get(name);
  if (!state || states !== generation || typeof value !== "boolean" || state.value === value) return;
  state.value = value;
  state.subscribers.forEach((notify) => notify());
}

/** The first use reads the switch and starts following its event; later uses share both. */
function start(name: SwitchName): void {
  const state = stateOf(name);
  if (state.started) return;
  state.started = true;
  const generation = states;
  const { getter, event } = SWITCHES[name];
  // The event is followed from before the read, so a change made while the read runs is not lost; the read's
  // answer then yields to it.
  let changed = false;
  listen<unknown>(event, (e) => {
    changed = true;
    set(name, e.payload, generation);
  }).catch(() => {});
  invoke<unknown>(getter).then(
    (value) => changed || set(name, value, generation),
    () => {},
  );
}

function useSwitch(name: SwitchName): boolean {
  return useSyncExternalStore(
    (notify) => {
      const state = stateOf(name);
      state.subscribers.add(notify);
      start(name);
      return () => state.subscribers.delete(notify);
    },
    () => stateOf(name).value,
  );
}

/** Whether a task with a day and a time gets a reminder at its start when none is picked. */
export const useRemindAtTaskTime = () => useSwitch("remindAtTaskTime");
/** Whether a task with a length is asked about at its end when it says nothing of its own. */
export const useEndCheckinDefault = () => useSwitch("endCheckinDefault");

/** Forgets both switches, as a window that has not read them yet (for tests). */
export function forgetFollowSwitches(): void {
  states = new Map();
}
