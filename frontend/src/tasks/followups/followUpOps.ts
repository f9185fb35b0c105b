// The follow-up operations: every follow-up command a page calls, each with the local clock's offset where the
// command takes one.
import { invoke } from "../../transport";
import { offsetMinutes } from "../taskApi";
import type { Cheer, GoalRef } from "../types";

export interface MainPersonView {
  person: string;
  answered: boolean;
  label: string;
}
export interface PauseState {
  until: string | null;
  active: boolean;
}
export interface QuietHours {
  start: string | null;
  end: string | null;
}
export interface WaitingReminder {
  reminderId: number;
  taskId: number;
  title: string;
  time: string;
  fireAt: string;
  firedAt: string;
  missed: boolean;
  snoozed: boolean;
  moment: string;
  status: string;
  lengthMin: number | null;
  kind: string;
}
export interface LaterReply {
  kind: "accepted" | "push" | "relent";
  text: string | null;
  step: number | null;
  of: number | null;
  applied: boolean;
  askDate: boolean;
  newDate: string | null;
  newTime: string | null;
  newReminderId: number | null;
  why: { label: string; value: string }[];
  unhandled: number;
}
export type { Cheer };
export interface DoneReply {
  done: boolean;
  openSubtasks: number;
  completedSubtasks: number;
  nextDueDate: string | null;
  unhandled: number;
  cheer: Cheer | null;
  goalFinished: GoalRef | null;
}
export interface Helping {
  due: boolean;
  fewerTo: MainPersonView | null;
}
export interface HelpingDone {
  person: MainPersonView | null;
  paused: PauseState | null;
}

const tz = () => ({ tzOffsetMinutes: offsetMinutes() });

export const followUps = {
  setFollower: (id: number, follower: string | null) => invoke("task_set_follower", { id, follower }),
  mainPerson: () => invoke<MainPersonView>("followup_main_person_get"),
  setMainPerson: (person: string) => invoke<MainPersonView>("followup_main_person_set", { person }),
  pause: () => invoke<PauseState>("followups_pause_get", tz()),
  setPause: (untilLocal: string | null) => invoke<PauseState>("followups_pause_set", { untilLocal, ...tz() }),
  quietHours: () => invoke<QuietHours>("followups_quiet_hours_get"),
  setQuietHours: (start: string | null, end: string | null) =>
    invoke<QuietHours>("followups_quiet_hours_set", { start, end }),
  waiting: () => invoke<WaitingReminder[]>("reminders_waiting", tz()),
  done: (id: number, completeChildren = false) =>
    invoke<DoneReply>("reminder_done", { id, completeChildren, ...tz() }),
  later: (id: number, choice: string, said = "", ladder = false) =>
    invoke<LaterReply>("reminder_later", { id, choice, said, ladder, ...tz() }),
  notNow: (id: number, said = "", ladder = false) => invoke<LaterReply>("reminder_not_now", { id, said, ladder, ...tz() }),
  undoLater: (id: number, newReminderId: number) => invoke("reminder_later_undo", { id, newReminderId, ...tz() }),
  undoNotNow: (id: number) => invoke("reminder_not_now_undo", { id, ...tz() }),
  postpone: (id: number, newDate: string, newTime: string | null, said = "", ladder = false) =>
    invoke<LaterReply>("task_postpone", { id, newDate, newTime, said, ladder, ...tz() }),
  remindAtTaskTime: () => invoke<boolean>("get_remind_at_task_time"),
  setRemindAtTaskTime: (enabled: boolean) => invoke<boolean>("set_remind_at_task_time", { enabled }),
  endCheckinDefault: () => invoke<boolean>("get_end_checkin_default"),
  setEndCheckinDefault: (enabled: boolean) => invoke<boolean>("set_end_checkin_default", { enabled }),
  helping: () => invoke<Helping>("followup_helping_get", tz()),
  answerHelping: (answer: "keep" | "fewer" | "pause") =>
    invoke<HelpingDone>("followup_helping_answer", { answer, ...tz() }),
};

export const REMINDER_SET = "vx-reminder-set";
export const notifyReminderSet = () => window.dispatchEvent(new Event(REMINDER_SET));
