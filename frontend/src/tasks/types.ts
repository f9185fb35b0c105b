// The shapes of the task commands' replies, as the backend writes them.

export type TaskStatus = "todo" | "in_progress" | "waiting" | "someday" | "done" | "removed";

export interface GoalRef {
  id: number;
  name: string;
}

export interface Task {
  id: number;
  uid: string;
  parentId: number | null;
  title: string;
  notes: string;
  status: TaskStatus | string;
  priority: string | null;
  categoryId: number | null;
  category: string | null;
  categoryColour: string | null;
  starred: boolean;
  evening: boolean;
  dueDate: string | null;
  dueTime: string | null;
  timeboxStart: string | null;
  timeboxMin: number | null;
  repeatId: number | null;
  source: string;
  sourceText: string;
  sort: number;
  createdAt: string;
  updatedAt: string;
  doneAt: string | null;
  removedAt: string | null;
  subtaskCount: number;
  openSubtasks: number;
  follower: string | null;
  statusAt: string | null;
  goalId: number | null;
  goal: string | null;
  goalColour: string | null;
  goalScope: string | null;
  began: string | null;
  logged: boolean;
  parentTitle: string | null;
  goalReopened: GoalRef | null;
  goalReopenRefused: string | null;
  deadlineDate: string | null;
  deadlineTime: string | null;
  endCheckin: boolean | null;
  kind: "task" | "reminder" | string;
  paused: boolean;
  reminderBase: string | null;
  lastTaken: { at: string; round: string | null; local: string | null } | null;
}

export interface RepeatRule {
  id: number | null;
  kind: string;
  every: number;
  byDay: string | null;
  monthDay: number | null;
  nth: number | null;
  anchor: string;
  untilDate: string | null;
}

export interface Reminder {
  id: number;
  taskId: number;
  offsetMin: number | null;
  fireAt: string;
  firedAt: string | null;
  acknowledgedAt: string | null;
  snoozeOf: number | null;
  createdAt: string;
  base: string | null;
}

export interface Attachment {
  id: number;
  taskId: number;
  kind: "file" | "link" | "recording" | string;
  name: string;
  size: number;
  createdAt: string;
  present: boolean;
}

export interface Completion {
  id: number;
  taskId: number;
  note: string;
  said: boolean;
  createdAt: string;
}

export interface TaskDetail {
  task: Task;
  subtasks: Task[];
  reminders: Reminder[];
  completion: Completion | null;
  attachments: Attachment[];
  movedCount: number;
  repeat: RepeatRule | null;
  deadlineMovedCount: number;
}

export interface Counts {
  today: number;
  earlier: number;
  upcoming: number;
  someday: number;
  open: number;
  inProgress: number;
  waiting: number;
  done: number;
  removed: number;
}

export interface TaskList {
  rows: Task[];
  earlier: Task[];
  counts: Counts;
  reminders: Task[];
}

export interface ListFilter {
  view?: "all" | "today" | "upcoming" | "someday" | "done" | "removed";
  categoryId?: number;
  status?: string;
  parentId?: number;
  text?: string;
  limit?: number;
  goalId?: number;
  noGoal?: boolean;
}

/** A file, link or recording handed to a completion or a completion note. */
export interface AttachmentInput {
  kind: "file" | "link" | "recording";
  name: string;
  /** For a file, the full path of the person's own file; the backend copies it in and stores its own name. */
  storedPath: string;
  size: number;
}

export interface CompleteInput {
  note?: string;
  said?: boolean;
  attachments?: AttachmentInput[];
  completeChildren?: boolean;
}

export interface Cheer {
  text: string;
  [key: string]: unknown;
}

/** The reply of `task_complete`. */
export interface CompleteReply {
  done: boolean;
  openSubtasks: number;
  completedSubtasks: number;
  recordId: number | null;
  nextDueDate: string | null;
  goalFinished: GoalRef | null;
  cheer: Cheer | null;
}

export interface RemovedItem {
  task: Task;
  daysLeft: number;
  withSubtasks: number;
  files: number;
}

export interface CompletedHit {
  taskId: number;
  title: string;
  doneAt: string;
  category: string | null;
  categoryColour: string | null;
  note: string | null;
  attachments: Attachment[];
}

export interface Category {
  id: number;
  name: string;
  colour: string;
  sort: number;
  taskCount: number;
  openCount: number;
}
