// The follow-up switches as the task forms see them: read once per window, then following their events.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { forgetFollowSwitches, useEndCheckinDefault, useRemindAtTaskTime } from "../src/tasks/followSwitches";
import { TaskFormFields } from "../src/tasks/TaskFormFields";
import { EMPTY_FORM, type TaskForm } from "../src/tasks/taskForm";
import { cleanup, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;
const flush = () => act(async () => {});

beforeEach(() => {
  forgetFollowSwitches();
  shell = installStandInShell();
});
afterEach(() => {
  cleanup();
  delete window.__voxmereShell;
});

function Shown() {
  return (
    <span>
      {String(useRemindAtTaskTime())}/{String(useEndCheckinDefault())}
    </span>
  );
}

describe("the switch readers", () => {
  it("read each switch once for every form of the window, then follow its event", async () => {
    shell.answers.get_remind_at_task_time = () => false;
    shell.answers.get_end_checkin_default = () => true;
    const first = render(<Shown />);
    const second = render(<Shown />);
    expect(first.host.textContent).toBe("true/true"); // on until the read answers
    await flush();
    expect([first.host.textContent, second.host.textContent]).toEqual(["false/true", "false/true"]);
    expect(shell.calls.filter((c) => c.name.startsWith("get_")).map((c) => c.name).sort()).toEqual([
      "get_end_checkin_default",
      "get_remind_at_task_time",
    ]);
    act(() => shell.send("remind-at-task-time", true));
    act(() => shell.send("end-checkin-default", false));
    expect(second.host.textContent).toBe("true/false");
    act(() => shell.send("end-checkin-default", "no")); // not a boolean: ignored
    expect(second.host.textContent).toBe("true/false");
    second.unmount();
    render(<Shown />);
    await flush();
    expect(shell.calls.filter((c) => c.name === "get_remind_at_task_time")).toHaveLength(1);
  });

  it("stay on when the read fails, and an event during the read wins over its answer", async () => {
    let answer: (value: boolean) => void = () => {};
    shell.answers.get_remind_at_task_time = () => new Promise<boolean>((resolve) => (answer = resolve));
    // get_end_checkin_default has no answer: the stand-in refuses it.
    const view = render(<Shown />);
    await flush();
    act(() => shell.send("remind-at-task-time", false));
    await act(async () => answer(true));
    expect(view.host.textContent).toBe("false/true");
  });
});

describe("the task form with the switches", () => {
  const withLength: TaskForm = { ...EMPTY_FORM, title: "Write", dueDate: "2025-05-06", dueTime: "10:00", length: "30" };
  const reminderShown = (host: HTMLElement) => host.querySelectorAll("select")[1].value;
  const checkIn = (host: HTMLElement) => host.querySelector<HTMLButtonElement>('[role="switch"][aria-label="Check in when it ends"]');

  it("shows the start reminder and the check-in by the switches while the task has no choice of its own", async () => {
    shell.answers.get_remind_at_task_time = () => false;
    shell.answers.get_end_checkin_default = () => false;
    let form = withLength;
    const view = render(<TaskFormFields form={form} onChange={(f) => (form = f)} />);
    expect(reminderShown(view.host)).toBe("at_time");
    await flush();
    expect(reminderShown(view.host)).toBe("none");
    expect(checkIn(view.host)!.getAttribute("aria-checked")).toBe("false");
    act(() => checkIn(view.host)!.click());
    expect(form.endCheckin).toBe(true);
    view.rerender(<TaskFormFields form={{ ...withLength, reminder: "15_min_before", endCheckin: true }} onChange={() => {}} />);
    expect(reminderShown(view.host)).toBe("15_min_before");
    expect(checkIn(view.host)!.getAttribute("aria-checked")).toBe("true");
    view.rerender(<TaskFormFields form={{ ...withLength, length: "" }} onChange={() => {}} />);
    expect(checkIn(view.host)).toBeNull(); // without a length there is nothing to check in on
  });
});
