// Where the focus goes after an Undo on the Tasks page. The pressed Undo goes away with its note box, notice or
// finishing moment, and the view may draw the task anew (in another column, or only once it is read again), so
// the focus would fall to the page: the task's own control takes it instead, once the view shows it. A person
// who moved the focus anywhere else in the meantime keeps it there.

const WAIT_FOR_VIEW_MS = 3000;

/** Whether the focus is where an undo leaves it with nothing to stand on: nowhere, in `row`, or in the page's
 *  notice whose Undo was pressed. A person typing elsewhere keeps their place. */
export function focusLeftByUndo(row: HTMLElement | null): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !!row?.contains(active) || !!active.closest(".tk-notice");
}

/** Where a task on the board or the calendar takes the focus: its card's title, its chip or its block. */
export function taskSpot(taskId: number): string {
  const task = `.tk-page [data-task="${taskId}"]`;
  return `${task} .vx-card-title, ${task}.vx-cal-chip, ${task}.vx-cal-block`;
}

/** The Undo of the page's notice: where the focus goes after a change took away the control that made it (a
 *  removed task's card or row), since the notice tells what became of it. */
export const NOTICE_UNDO = ".tk-page .tk-notice button";

/** After an undo: the first element matching `selector` takes the focus once it is shown, and again whenever the
 *  view draws it anew within a few seconds, for as long as the focus has nowhere else to be. While it is not shown,
 *  the first element matching `meanwhile` (the list it belongs to) holds the focus. */
export function focusOnceShown(selector: string, meanwhile?: string): void {
  const pressed = document.activeElement;
  let placed: HTMLElement | null = null;
  const giveUpAt = Date.now() + WAIT_FOR_VIEW_MS;
  const look = () => {
    const active = document.activeElement;
    const fell = !active || active === document.body;
    const holding = !!meanwhile && active !== null && active === document.querySelector(meanwhile);
    if (!fell && !holding && active !== pressed && active !== placed) return;
    const found = document.querySelector<HTMLElement>(selector);
    if (fell || (holding && found)) {
      placed = found ?? (meanwhile ? document.querySelector<HTMLElement>(meanwhile) : null);
      placed?.focus();
    }
    if (Date.now() < giveUpAt) requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}
