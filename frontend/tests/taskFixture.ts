// A task as the list commands give it, with the fields the task screens read set to plain values.
import type { Task } from "../src/tasks/types";

export const taskOf = (over: Partial<Task>): Task =>
  ({
    id: 1,
    parentId: null,
    title: "T",
    status: "todo",
    priority: null,
    categoryId: null,
    category: null,
    dueDate: null,
    dueTime: null,
    deadlineDate: null,
    deadlineTime: null,
    evening: false,
    starred: false,
    sort: 1,
    repeatId: null,
    doneAt: null,
    subtaskCount: 0,
    openSubtasks: 0,
    goal: null,
    goalId: null,
    ...over,
  }) as Task;
