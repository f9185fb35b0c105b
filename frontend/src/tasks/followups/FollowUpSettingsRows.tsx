// The follow-up rows of Settings → Tasks: the tasks switch, the two follow-up switches (which follow their events,
// so a change in another window shows here), the follow-up voice, the running pause with its end, and the quiet
// hours with their presets and own hours; below the planning rows, the weekly report's two switches. Every switch
// flips at once and flips back with a note when the backend refuses.
import "./followups.css";
import { useEffect, useState } from "react";
import { Button, Select, SettingRow, TextInput, Toggle } from "../../kit";
import { useBackendEvent } from "../../frame/useBackendEvent";
import { useEventOrder } from "../../frame/useEventOrder";
import { useShared, useStore } from "../../state/useShared";
import { localToday } from "../taskApi";
import { plainSentence } from "../plainSentence";
import { useMainPerson } from "../mainPerson";
import { followUps, type PauseState, type QuietHours } from "./followUpOps";
import { isClock, pauseText, quietPreset, quietProblem, quietRange, QUIET_PRESETS, SAME_TIME_TEXT, VOICES } from "./followups";
import { REPORT_MONDAY, REPORT_ON, useReportSwitches, writeReportSwitch } from "./reportSwitches";

const SAVE_FAILED = "That could not be saved. Try again.";

export function TasksSwitchRow() {
  const { tasksOn, tasksError } = useShared();
  const store = useStore();
  return (
    <SettingRow
      label="Tasks"
      sub="Off hides it from the sidebar and stops reminders. Your tasks are kept."
      control={<Toggle label="Tasks" on={tasksOn} onChange={(on) => void store.setTasksEnabled(on)} />}
      note={tasksError ? <span role="alert">{tasksError}</span> : undefined}
    />
  );
}

function FollowSwitchRow(props: {
  label: string;
  sub: string;
  event: string;
  read: () => Promise<boolean>;
  write: (on: boolean) => Promise<boolean>;
}) {
  const [on, setOn] = useState<boolean | null>(null);
  const [problem, setProblem] = useState("");
  const order = useEventOrder();
  useEffect(() => {
    let live = true;
    props.read().then(
      (value) => live && typeof value === "boolean" && setOn((shown) => shown ?? value),
      () => {},
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useBackendEvent<unknown>(props.event, (value) => {
    if (typeof value !== "boolean") return;
    order.heard();
    setOn(value);
  });
  const change = async (next: boolean) => {
    const before = on;
    const newest = order.ask();
    setOn(next);
    setProblem("");
    try {
      const stored = await props.write(next);
      if (typeof stored === "boolean" && newest()) setOn(stored);
    } catch (reason) {
      setOn(before);
      setProblem(plainSentence(reason, SAVE_FAILED));
    }
  };
  return (
    <SettingRow
      label={props.label}
      sub={props.sub}
      control={<Toggle label={props.label} on={on ?? false} disabled={on === null} onChange={(next) => void change(next)} />}
      note={problem ? <span role="alert">{problem}</span> : undefined}
    />
  );
}

export function RemindAtTaskTimeRow() {
  return (
    <FollowSwitchRow
      label="Remind me when a task's time comes"
      sub="A task you give a start time gets a reminder at the start. You can still pick no reminder for any task."
      event="remind-at-task-time"
      read={followUps.remindAtTaskTime}
      write={followUps.setRemindAtTaskTime}
    />
  );
}

export function EndCheckinRow() {
  return (
    <FollowSwitchRow
      label="Check in when a task's time ends"
      sub="A task with a length is asked about when its time is up: Done, Still going or Stop for now. You can switch it off for any one task."
      event="end-checkin-default"
      read={followUps.endCheckinDefault}
      write={followUps.setEndCheckinDefault}
    />
  );
}

/** The main person, so that the voice chosen once in the voice question (or by the helping answer) can be
 * changed here, as both of them tell the person. */
export function VoiceRow() {
  const order = useEventOrder();
  const person = useMainPerson(order);
  const [shown, setShown] = useState<string | null>(null);
  const [problem, setProblem] = useState("");
  useEffect(() => setShown(null), [person]);  // a change from another window or the helping answer wins
  const value = shown ?? person ?? "";
  const change = async (next: string) => {
    setShown(next);
    setProblem("");
    const newest = order.ask();
    try {
      const stored = (await followUps.setMainPerson(next)).person;
      // Heard since: another window's choice, which the person now shows.
      setShown(newest() && typeof stored === "string" ? stored : null);
    } catch (reason) {
      setShown(null);
      setProblem(plainSentence(reason, SAVE_FAILED));
    }
  };
  return (
    <SettingRow
      label="Follow-up voice"
      sub="How reminders and cheers sound, for every task that has no follow-up person of its own."
      control={
        <Select aria-label="Follow-up voice" value={value} onChange={(e) => void change(e.target.value)}>
          {value === "" && <option value="">Not chosen yet</option>}
          {VOICES.map((v) => (
            <option key={v.id} value={v.id}>
              {v.label}
            </option>
          ))}
        </Select>
      }
      note={problem ? <span role="alert">{problem}</span> : undefined}
    />
  );
}

/** Shown only while a pause runs, so that the pause the helping answer points to can be ended here. */
export function PauseRow() {
  const [pause, setPause] = useState<PauseState | null>(null);
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const order = useEventOrder();
  useEffect(() => {
    let live = true;
    const newest = order.ask();
    followUps.pause().then(
      (state) => live && newest() && setPause(state),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  useBackendEvent<PauseState>("followups-paused", (state) => {
    if (!state || typeof state !== "object") return;
    order.heard();
    setPause(state);
  });
  if (!pause?.active) return null;
  const end = async () => {
    setBusy(true);
    setProblem("");
    const newest = order.ask();
    try {
      const state = await followUps.setPause(null);
      if (newest()) setPause(state);
    } catch (reason) {
      setProblem(plainSentence(reason, "The pause could not be ended. Try again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingRow
      label="Follow-ups"
      sub={`${pauseText(pause.until, localToday())}.`}
      control={
        <Button size="sm" disabled={busy} onClick={() => void end()}>
          End the pause
        </Button>
      }
      note={problem ? <span role="alert">{problem}</span> : undefined}
    />
  );
}

export function QuietHoursRow() {
  const [hours, setHours] = useState<QuietHours | null>(null);
  const [own, setOwn] = useState(false);
  const [start, setStart] = useState("21:00");
  const [end, setEnd] = useState("08:00");
  const [problem, setProblem] = useState("");
  useEffect(() => {
    let live = true;
    followUps.quietHours().then(
      (reply) => {
        if (!live) return;
        setHours(reply);
        if (reply.start && reply.end) {
          setStart(reply.start);
          setEnd(reply.end);
        }
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const save = async (s: string | null, e: string | null) => {
    setProblem("");
    try {
      const reply = await followUps.setQuietHours(s, e);
      setHours(reply);
      setOwn(false);
    } catch (reason) {
      setProblem(plainSentence(reason, SAVE_FAILED));
    }
  };
  const preset = own ? "custom" : quietPreset(hours?.start, hours?.end);
  const stored = hours?.start && hours?.end ? quietRange(hours.start, hours.end) : null;
  const pairProblem = quietProblem(start, end);
  const unchanged = hours?.start === start && hours?.end === end;
  const shownProblem = problem || (own && pairProblem === SAME_TIME_TEXT ? SAME_TIME_TEXT : "");
  return (
    <SettingRow
      label="Quiet hours"
      sub="Nothing is said at these hours. Anything that comes up arrives when they end."
      control={
        <div className="fu-quiet">
          <Select
            aria-label="Quiet hours"
            value={preset}
            disabled={!hours}
            onChange={(e) => {
              const id = e.target.value;
              if (id === "custom") return setOwn(true);
              setOwn(false);
              const chosen = QUIET_PRESETS.find((p) => p.id === id);
              void save(chosen?.start ?? null, chosen?.end ?? null);
            }}
          >
            <option value="none">No quiet hours</option>
            {QUIET_PRESETS.map((p) => (
              <option key={p.id} value={p.id}>
                {quietRange(p.start, p.end)}
              </option>
            ))}
            <option value="custom">{preset === "custom" && stored && !own ? stored : "Pick the hours"}</option>
          </Select>
          {own && (
            <div className="fu-quiet-own">
              <TextInput
                aria-label="Quiet hours start"
                value={start}
                maxLength={5}
                onChange={(e) => setStart(e.target.value)}
              />
              <span>to</span>
              <TextInput aria-label="Quiet hours end" value={end} maxLength={5} onChange={(e) => setEnd(e.target.value)} />
              <Button
                size="sm"
                variant="primary"
                disabled={pairProblem !== null || unchanged || !isClock(start)}
                onClick={() => void save(start, end)}
              >
                Save
              </Button>
            </div>
          )}
        </div>
      }
      note={shownProblem ? <span role="alert">{shownProblem}</span> : undefined}
    />
  );
}

export function WeeklyReportRows() {
  const { on, monday } = useReportSwitches();
  return (
    <>
      <SettingRow
        label="Weekly report"
        sub="A page of numbers about your week. Worked out on this computer."
        control={<Toggle label="Weekly report" on={on} onChange={(next) => writeReportSwitch(REPORT_ON, next)} />}
      />
      <SettingRow
        label="Show last week's report on Monday"
        sub={on ? `Adds "See last week" to Monday's card.` : "Turn on the weekly report to use this."}
        control={
          <Toggle
            label="Show last week's report on Monday"
            on={on && monday}
            disabled={!on}
            onChange={(next) => writeReportSwitch(REPORT_MONDAY, next)}
          />
        }
      />
    </>
  );
}
