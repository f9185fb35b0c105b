// The task layer of the front end: the command object and page notices, the form's model and fields, the labels,
// the typed-length reader and the plain-sentence rule, and the tasks page with what it hands to the views that join
// it (the goal section and the goal map). Screens of tasks import from here.
export * from "./types";
export * from "./taskApi";
export * from "./taskForm";
export * from "./labels";
export { readLength, NOT_A_LENGTH, LENGTH_OUT_OF_RANGE, type LengthReading } from "./length";
export { isPlainSentence, plainSentence } from "./plainSentence";
export { TaskFormFields, type TaskFormFieldsProps } from "./TaskFormFields";
export { groupSections, sectionOf, todaysThree, starRefusal, subtaskProgress, SECTION_LABELS } from "./sections";
export type { SectionKey, TaskSection } from "./sections";
export { completionRecord, undoCompletion, type CompletionRecord } from "./completionUndo";
export { useSafetyGuard, HelpCard, type SafetyGuard, type HelpCardData } from "./safetyGuard";
export { readStatusLine, type Reading } from "./statusLine";
export {
  TasksPage,
  TASK_VIEWS,
  registerTasksView,
  type TasksView,
  type TasksViewContext,
  type PageView,
  type GoalSectionView,
  type GoalMapView,
} from "./TasksPage";
export { TaskRowView, type TaskRowViewProps } from "./page/taskHost";
export type { GoalRequest, GoalSectionInputs, GoalMapInputs, MapGoal, MapMemory, MapTransform, TaskRowRenderer } from "./page/taskHost";
export type { RowExtras } from "./TaskRow";
export { AddTaskForm, type AddTaskFormProps } from "./page/AddTaskForm";
export { NoticeLine, NOTICE_SHOWN_MS, type Notice, type NoticeLineProps } from "./page/NoticeLine";
export { GoalNoticeHolder } from "./GoalNoticeHolder";
export { noticeGoalFinished, noticeGoalReply, type GoalNotice } from "./goalNotice";
