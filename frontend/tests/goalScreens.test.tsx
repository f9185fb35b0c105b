// The goal screens against a stand-in shell: the new-goal flow's steps, readings, refusals, kept values and its
// single create; the goal page's band, strip, menu and trail; the goal list's rows; the task form's goal picker.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GoalChoice } from "../src/tasks/goals/GoalChoice";
import { GoalFilterMenu } from "../src/tasks/goals/GoalFilterMenu";
import { GoalListView } from "../src/tasks/goals/GoalList";
import { GoalPage } from "../src/tasks/goals/GoalPage";
import type { GoalCard, GoalDetail } from "../src/tasks/goals/goalsApi";
import { keepValues } from "../src/tasks/goals/newGoalRows";
import { NewGoalFlow, type NewGoalFlowProps } from "../src/tasks/goals/NewGoalFlow";
import type { GoalSectionInputs } from "../src/tasks/page/taskHost";
import { all, cleanup, click, press, render, typeInto } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;
const settle = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const TODAY = "2026-03-04";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-04T12:00:00"));
  shell = installStandInShell();
  keepValues(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__voxmereShell;
});

const button = (root: ParentNode, name: string) =>
  all(root, "button").find((b) => (b.getAttribute("aria-label") ?? b.textContent?.trim()) === name)!;
const typeArea = (area: HTMLTextAreaElement, text: string) => {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setter.call(area, text);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
};

describe("the new-goal flow", () => {
  const flow = (props: Partial<NewGoalFlowProps> = {}) =>
    render(
      <NewGoalFlow
        mode="page"
        goals={[{ id: 1, name: "  Move House ", status: "active" }]}
        today={TODAY}
        onCancel={() => {}}
        onMade={() => {}}
        {...props}
      />,
    );
  const name = (host: HTMLElement) => host.querySelector<HTMLInputElement>('input[aria-label="Name"]')!;
  const area = (host: HTMLElement) => host.querySelector<HTMLTextAreaElement>("textarea")!;

  it("refuses a name that clashes in letter case and spaces, and a blank one, before step 2", () => {
    const { host } = flow();
    expect(name(host).maxLength).toBe(80);
    click(button(host, "Next"));
    expect(host.textContent).toContain("A goal needs a name.");
    typeInto(name(host), "move house ");
    click(button(host, "Next"));
    expect(host.textContent).toContain("There is already a goal called Move House.");
    typeInto(name(host), "Trip");
    click(button(host, "Next"));
    expect(host.textContent).toContain("What needs to happen to finish this?");
  });

  it("reads each distinct line once 200 ms after typing, and limits the lines to 100", async () => {
    shell.answers.task_parse_when = (args) => ({ title: String(args.text).replace(" tomorrow", ""), dueDate: "2026-03-05", ambiguous: [], spans: [] });
    const { host } = flow();
    typeInto(name(host), "Trip");
    click(button(host, "Next"));
    typeArea(area(host), "- Book flights tomorrow\nBook flights tomorrow\n2) Pack");
    await settle(100);
    expect(shell.calls.filter((c) => c.name === "task_parse_when")).toHaveLength(0);
    await settle(150);
    expect(shell.calls.filter((c) => c.name === "task_parse_when").map((c) => (c.args as { text: string }).text)).toEqual([
      "Book flights tomorrow",
      "Pack",
    ]);
    const read = host.querySelector('[aria-label="What was read"]')!;
    expect(all(read, "li").map((li) => li.textContent)).toEqual(["1Book flightsThu 5", "2Book flightsThu 5", "3PackThu 5"]);

    typeArea(area(host), "x\n".repeat(101));
    expect(host.textContent).toContain("That is more tasks than a goal can be made with at once.");
    expect((button(host, "Next") as HTMLButtonElement).disabled).toBe(true);
    click(button(host, "Skip planning"));
    expect(button(host, "Create goal")).toBeTruthy();
  });

  it("sends one create for a double press, and routes refusals to their field", async () => {
    let answer: () => unknown = () => {
      throw "There is already a goal called Trip.";
    };
    shell.answers.goal_create = () => new Promise((resolve, reject) => setTimeout(() => {
      try {
        resolve(answer());
      } catch (e) {
        reject(e);
      }
    }, 50));
    const { host } = flow();
    typeInto(name(host), "Trip");
    click(button(host, "Next"));
    click(button(host, "Skip planning"));
    click(button(host, "Create goal"));
    click(button(host, "Create goal"));
    await settle(60);
    expect(shell.calls.filter((c) => c.name === "goal_create")).toHaveLength(1);
    expect(host.textContent).toContain("What are you trying to finish?");
    expect(host.textContent).toContain("There is already a goal called Trip.");

    answer = () => {
      throw "CHECK constraint failed: goal_tag";
    };
    click(button(host, "Next"));
    click(button(host, "Skip planning"));
    click(button(host, "Create goal"));
    await settle(60);
    expect(host.querySelector('[role="alert"]')!.textContent).toBe("That goal could not be made, and nothing was created. Try again.");
    expect(document.activeElement).toBe(button(host, "Create goal"));

    const made = { goal: { id: 7, name: "Trip" }, tasks: [] };
    answer = () => made;
    const onMade = vi.fn();
    const { host: second } = flow({ onMade });
    typeInto(name(second), "Trip");
    click(button(second, "Next"));
    click(button(second, "Skip planning"));
    click(button(second, "Create goal"));
    await settle(60);
    expect(onMade).toHaveBeenCalledWith(made);
    expect(second.textContent).toContain("Done. Your goal is ready.");
    expect(second.textContent).toContain("Trip is in your Goals. You can add more tasks at any time.");
  });

  it("keeps its values in page mode only, until cancelled", () => {
    const { host, unmount } = flow();
    typeInto(name(host), "Trip");
    click(button(host, "Green"));
    click(button(host, "Next"));
    typeArea(area(host), "Pack");
    unmount();
    const { host: back, unmount: leave } = flow();
    expect(name(back).value).toBe("Trip");
    expect(button(back, "Green").getAttribute("aria-pressed")).toBe("true");
    click(button(back, "Next"));
    expect(area(back).value).toBe("Pack");
    leave();
    const { host: popover } = flow({ mode: "popover" });
    expect(name(popover).value).toBe("");
    const onCancel = vi.fn();
    const { host: third } = flow({ onCancel });
    press(name(third), "Escape");
    expect(onCancel).toHaveBeenCalled();
    cleanup();
    const { host: fresh } = flow();
    expect(name(fresh).value).toBe("");
  });

  it("in popover mode hands the goal back without a done card", async () => {
    shell.answers.goal_create = () => ({ goal: { id: 8, name: "Trip" }, tasks: [] });
    const onMade = vi.fn();
    const { host } = flow({ mode: "popover", onMade });
    typeInto(name(host), "Trip");
    click(button(host, "Next"));
    click(button(host, "Skip planning"));
    click(button(host, "Create goal"));
    await settle();
    expect(onMade).toHaveBeenCalled();
    expect(host.textContent).not.toContain("Done. Your goal is ready.");
  });
});

// ---- the goal page ----

const task = (id: number, status: string, over: Record<string, unknown> = {}) => ({
  id,
  title: `Task ${id}`,
  status,
  sort: id,
  parentId: null,
  dueDate: null,
  dueTime: null,
  timeboxMin: null,
  doneAt: null,
  goalScope: "original",
  ...over,
});

function detailOf(over: Partial<GoalDetail> & { tasks?: ReturnType<typeof task>[] } = {}): GoalDetail {
  const tasks = over.tasks ?? [];
  const groups = ["in_progress", "todo", "waiting", "someday", "done"]
    .map((status) => ({
      status,
      label: status,
      tasks: tasks.filter((t) => t.status === status).map((t) => ({ task: t, subtasks: [], addedLater: false, movedCount: 0 })),
    }))
    .filter((g) => g.tasks.length > 0);
  const done = tasks.filter((t) => t.status === "done").length;
  return {
    goal: { id: 3, uid: "u", name: "Garden", colour: "green", finishBy: "2026-03-03", note: null, status: "active", createdAt: "2026-02-01 09:00:00", updatedAt: "", finishedAt: null },
    startedOn: "2026-02-01",
    daysLeft: -1,
    counts: { total: tasks.length, done, open: tasks.length - done, addedLater: 0, removed: 0 },
    progress: { tasksDone: done, tasksTotal: tasks.length, percent: 0, withLength: 0, plannedMinutes: 0, plannedMinutesDone: 0, byTime: false, percentByTime: null },
    pace: { kind: "tight", text: "The finish-by date has passed." },
    strip: { from: "2026-03-01", to: "2026-03-03", days: [] },
    groups,
    trail: [],
    ...over,
  } as unknown as GoalDetail;
}

const inputs = (over: Partial<GoalSectionInputs> = {}): GoalSectionInputs => ({
  today: TODAY,
  rows: [],
  categories: [],
  version: 0,
  renderRow: (t) => <li key={t.id}>{t.title}</li>,
  onCreated: () => {},
  onChanged: () => {},
  onNotice: () => {},
  onManageCategories: () => {},
  onSubtitle: () => {},
  request: { id: null, counter: 0 },
  ...over,
});

async function page(detail: GoalDetail) {
  shell.answers.goal_detail = () => detail;
  const rendered = render(<GoalPage id={3} inputs={inputs()} goals={[]} onBack={() => {}} onGone={() => {}} />);
  await settle();
  return rendered.host;
}

describe("the goal page", () => {
  it.each([
    [25, 3],
    [24, 24],
    [1, 1],
  ])("a goal of %i tasks of three kinds draws %i ring segments", async (n, arcs) => {
    const tasks = Array.from({ length: n }, (_, i) => task(i + 1, i % 3 === 0 ? "done" : i % 3 === 1 ? "todo" : "in_progress"));
    const host = await page(detailOf({ tasks }));
    const svg = host.querySelector(".gl-ring svg")!;
    expect(svg.children).toHaveLength(arcs);
    if (n === 1) expect(svg.querySelector("circle")!.getAttribute("stroke-dasharray")).toBe("360 0");
    if (n === 24) expect(svg.querySelectorAll(".gl-arc-done")[0].getAttribute("stroke-dasharray")).toBe("11 349");
  });

  it("shows the days past, the planned-time line and the next task", async () => {
    const host = await page(
      detailOf({
        tasks: [task(1, "todo", { dueDate: "2026-03-05", dueTime: "09:00", timeboxMin: 30 }), task(2, "done"), task(3, "todo")],
        progress: { tasksDone: 1, tasksTotal: 5, percent: 20, withLength: 4, plannedMinutes: 120, plannedMinutesDone: 60, byTime: true, percentByTime: 50 },
      }),
    );
    expect(host.querySelector(".gl-days")!.textContent).toBe("1 day pastFinish by Tue 3 Mar");
    expect(host.querySelector(".gl-planned")!.textContent).toBe(
      "1 of 2 planned hours done. 1 task has no length and counts as a task only.",
    );
    expect(host.querySelector(".gl-next")!.textContent).toBe("Next up  Task 1 tomorrow, 09:00 to 09:30");
    expect(host.querySelector('.gl-ring')!.getAttribute("aria-label")).toBe("1 of 5 tasks done");
  });

  it("a paused goal has its banner and Resume; a done goal offers Reopen and shows only its finish-by line", async () => {
    const paused = await page(detailOf({ goal: { ...detailOf().goal, status: "paused" } }));
    expect(paused.textContent).toContain("Paused. The pace line is off");
    click(button(paused, "More about this goal"));
    expect(all(document.body, '[role="menuitem"]').map((m) => m.textContent)).toEqual([
      "Resume goal",
      "Finish goal",
      "Rename goal",
      "Change finish-by date",
      "Delete goal",
    ]);
    cleanup();
    shell = installStandInShell();
    const done = await page(detailOf({ goal: { ...detailOf().goal, status: "done", finishedAt: "2026-03-02 10:00:00" } }));
    expect(done.querySelector(".gl-days")!.textContent).toBe("Finish by Tue 3 Mar");
    click(button(done, "More about this goal"));
    expect(all(document.body, '[role="menuitem"]').map((m) => m.textContent)).toEqual([
      "Reopen goal",
      "Rename goal",
      "Change finish-by date",
      "Delete goal",
    ]);
  });

  it("labels a strip day with its marks, +more and a moved-from dot", async () => {
    const days = ["2026-03-01", "2026-03-02", "2026-03-03"].map((date, i) => ({
      date,
      today: false,
      finishBy: i === 2,
      tasks: i === 0 ? Array.from({ length: 6 }, (_, k) => ({ id: k + 1, title: `T${k + 1}`, status: k === 0 ? "done" : "todo" })) : [],
      movedFrom: i === 1 ? [{ id: 9, title: "Call", toDate: "2026-03-06" }] : [],
    }));
    const host = await page(detailOf({ strip: { from: "2026-03-01", to: "2026-03-03", days } }));
    expect(host.querySelector(".gl-strip-head b")!.textContent).toBe("Sun 1 to Tue 3 March");
    const first = host.querySelectorAll(".gl-strip-day")[0];
    expect(all(first, ".gl-mark").map((m) => m.getAttribute("aria-label"))).toEqual(["T1, done", "T2", "T3", "T4"]);
    expect(first.querySelector(".gl-more")!.textContent).toBe("+2");
    expect(host.querySelector(".gl-moved")!.getAttribute("aria-label")).toBe("Call, moved to Fri 6 Mar");
  });

  it("shows five trail lines and offers the earlier ones", async () => {
    const trail = Array.from({ length: 7 }, (_, i) => ({
      kind: "finished",
      at: "",
      day: `2026-03-0${7 - i}`,
      taskId: i,
      title: `T${i}`,
      fromDay: null,
      toDay: null,
    }));
    const host = await page(detailOf({ trail, tasks: [task(1, "todo"), task(2, "todo", { goalScope: "added" })] }));
    const trailBox = host.querySelector('[aria-label="What happened"]')!;
    expect(all(trailBox, "li")).toHaveLength(5);
    click(button(trailBox, "Show 3 earlier"));
    expect(all(trailBox, "li").at(-1)!.textContent).toBe("Sun 1Started the goal with 1 task.");
  });

  it("saves only changed fields and refuses a blank name without a call", async () => {
    shell.answers.goal_update = (args) => ({ ...detailOf().goal, ...(args.patch as object) });
    const host = await page(detailOf());
    click(button(host, "More about this goal"));
    click(all(document.body, '[role="menuitem"]').find((m) => m.textContent === "Change finish-by date")!);
    const form = host.querySelector('[aria-label="Edit this goal"]')!;
    expect((button(form, "Save") as HTMLButtonElement).disabled).toBe(true);
    typeInto(form.querySelector<HTMLInputElement>('input[aria-label="Finish by"]')!, "");
    typeInto(form.querySelector<HTMLInputElement>('input[aria-label="Name"]')!, "   ");
    click(button(form, "Save"));
    expect(form.textContent).toContain("A goal needs a name.");
    expect(shell.calls.some((c) => c.name === "goal_update")).toBe(false);
    typeInto(form.querySelector<HTMLInputElement>('input[aria-label="Name"]')!, "Garden");
    click(button(form, "Save"));
    await settle();
    expect(shell.calls.find((c) => c.name === "goal_update")!.args).toMatchObject({ id: 3, patch: { finishBy: null } });
  });

  it("shows a plain failure and replaces one with machinery words", async () => {
    shell.answers.goal_detail = () => {
      throw "That goal no longer exists.";
    };
    const { host } = render(<GoalPage id={3} inputs={inputs()} goals={[]} onBack={() => {}} onGone={() => {}} />);
    await settle();
    expect(host.textContent).toContain("That goal no longer exists.");
    cleanup();
    shell.answers.goal_detail = () => {
      throw "The database disk image is malformed.";
    };
    const { host: second } = render(<GoalPage id={3} inputs={inputs()} goals={[]} onBack={() => {}} onGone={() => {}} />);
    await settle();
    expect(second.textContent).toContain("This goal could not be read just now. Go back and open it again.");
  });
});

describe("the goal list", () => {
  const card = (over: Partial<GoalCard["goal"]>, counts: Partial<GoalCard["counts"]> = {}, daysLeft: number | null = null): GoalCard =>
    ({
      goal: { id: 1, uid: "u", name: "Trip", colour: "blue", finishBy: null, note: null, status: "active", createdAt: "", updatedAt: "", finishedAt: null, ...over },
      counts: { total: 0, done: 0, open: 0, addedLater: 0, removed: 0, ...counts },
      daysLeft,
      next: [],
    }) as GoalCard;
  const list = (cards: GoalCard[], finished = 0) =>
    render(
      <GoalListView cards={cards} finished={finished} rows={[]} today={TODAY} onNew={() => {}} onOpen={() => {}} onFinished={() => {}} onDeleted={() => {}} />,
    ).host;

  it.each([
    ["a paused goal with a date", card({ status: "paused", finishBy: "2026-03-10" }, {}, 6), "Tue 10 MarPaused"],
    ["a paused goal without one", card({ status: "paused" }), "No finish-by datePaused"],
    ["an active goal on its last day", card({ finishBy: "2026-03-04" }, {}, 0), "Wed 4 MarLast day today"],
    ["an active goal without a date", card({}), "No finish-by dateno pace shown"],
  ])("%s", (_name, c, text) => expect(list([c]).querySelector(".gl-row-date")!.textContent).toBe(text));

  it("tells an empty goal from one with nothing open, and counts the added tasks", () => {
    const host = list([card({ id: 1 }), card({ id: 2, name: "Move" }, { total: 3, done: 3, addedLater: 2 })]);
    expect(all(host, ".gl-row-next").map((n) => n.textContent)).toEqual(["No tasks yet", "No open tasks · 2 added later"]);
    expect(host.querySelectorAll(".gl-bar")[0].getAttribute("aria-label")).toBe("No tasks yet");
    expect(host.querySelectorAll(".gl-bar")[1].getAttribute("aria-label")).toBe("3 of 3 tasks done");
  });

  it("with no goals but finished ones, explains goals and links to the finished", () => {
    const host = list([], 3);
    expect(host.textContent).toContain("A goal is something you want to finish, like a client project or a trip.");
    expect(button(host, "Finished goals, 3")).toBeTruthy();
  });
});

describe("the goal filter", () => {
  const goals = [
    { id: 1, name: "Later", status: "active", finishBy: "2026-05-01", createdAt: "2026-01-01 00:00:00" },
    { id: 2, name: "Sooner", status: "paused", finishBy: "2026-04-01", createdAt: "2026-01-02 00:00:00" },
    { id: 3, name: "Finished", status: "done", finishBy: null, createdAt: "2026-01-03 00:00:00" },
  ];
  const filterButton = (host: HTMLElement) => host.querySelector<HTMLButtonElement>('button[aria-label="Filter by goal"]');

  it("offers the goals not done, nearest finish-by first, and hands the choice over", () => {
    const onChange = vi.fn();
    const { host } = render(<GoalFilterMenu filter="all" goals={goals} onChange={onChange} />);
    expect(filterButton(host)!.getAttribute("aria-pressed")).toBe("false");
    click(filterButton(host)!);
    const items = all(document.body, '[role="menuitemradio"]');
    expect(items.map((i) => i.textContent)).toEqual(["All goals", "Sooner", "Later", "No goal"]);
    expect(items[0].getAttribute("aria-checked")).toBe("true");
    click(items[1]);
    expect(onChange).toHaveBeenCalledWith(2);
    // The press that closed the menu does not open it again at once.
    click(filterButton(host)!);
    expect(document.querySelector('[role="menuitemradio"]')).toBeNull();
  });

  it("reads a goal no longer offered as all goals, and hides itself with no goals", () => {
    const { host } = render(<GoalFilterMenu filter={9} goals={goals} onChange={() => {}} />);
    expect(filterButton(host)!.textContent).toContain("All goals");
    expect(filterButton(host)!.getAttribute("aria-pressed")).toBe("false");
    const { host: chosen } = render(<GoalFilterMenu filter={1} goals={goals} onChange={() => {}} />);
    expect(filterButton(chosen)!.textContent).toContain("Goal: Later");
    expect(filterButton(chosen)!.getAttribute("aria-pressed")).toBe("true");
    const { host: none } = render(<GoalFilterMenu filter="all" goals={[goals[2]]} onChange={() => {}} />);
    expect(filterButton(none)).toBeNull();
  });
});

describe("the task form's goal picker", () => {
  it("shows no goal while the task repeats, and its goal again once it does not", async () => {
    shell.answers.goal_list = () => ({
      goals: [{ goal: { id: 3, name: "Trip", status: "active", finishBy: null, createdAt: "2026-03-01 10:00:00" }, daysLeft: null }],
      finished: [],
    });
    const picker = (repeating: boolean) =>
      render(<GoalChoice value="3" onChange={() => {}} repeating={repeating} subtask={false} />).host.querySelector("select")!;
    const repeating = picker(true);
    await settle();
    expect(repeating.disabled).toBe(true);
    expect(repeating.value).toBe("");
    const plain = picker(false);
    await settle();
    expect(plain.value).toBe("3");
  });
});
