// The main window's pages at the window widths people use (1024 and 1920 pixels), measured in the real front end:
// the Assistant page keeps the padded inset of every other page (its title, "New chat" and Send measured against
// the Tasks page's title), its empty thread keeps the composer at the bottom, and at 1024 the Tasks page shows its
// view tabs in one row of whole labels and every board column without scrolling. Screenshots go to
// build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, taskCalls, today } from "./tasksPage.mjs";

let bridge;
let open;
let stop;

before(async () => {
  ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true, assistant_enabled: true } }));
  await bridge.call("assistant_first_run_done", {});
  const { create } = taskCalls(() => bridge);
  for (const title of ["Water the ferns", "Pay the bill", "Call Ana"]) await create({ title, dueDate: today });
});

after(() => stop?.());

const WIDTHS = [1024, 1920];

/** A main window of `width` pixels on `page` (the sidebar's sections open, no planning card above the views). */
async function openPage(width, pageName) {
  const window = await open("", {
    width,
    height: 800,
    reducedMotion: "reduce",
    storage: { "vx-nav-closed": "[]", "vx-tasks-view": "list" },
    answers: { planning_get: NO_PLANNING_CARD },
  });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: new RegExp(`^${pageName}`) }).click();
  await window.page.getByRole("heading", { level: 1 }).filter({ visible: true }).first().waitFor();
  return window;
}

const box = (locator) => locator.evaluate((e) => JSON.parse(JSON.stringify(e.getBoundingClientRect())));

describe("page insets", () => {
  // The page's padding, as the Tasks page has it at 1024 pixels, where its column fills the window.
  let inset, side;
  before(async () => {
    const tasks = await openPage(1024, "Tasks");
    try {
      const main = await box(tasks.page.locator("main"));
      const title = await box(tasks.page.getByRole("heading", { level: 1, name: "Tasks" }));
      [inset, side] = [title.top - main.top, title.left - main.left];
    } finally {
      await tasks.close();
    }
  });

  for (const width of WIDTHS) {
    it(`insets the Assistant page like the Tasks page at ${width} pixels`, async () => {
      const { page, errors, close } = await openPage(width, "Assistant");
      try {
        await page.getByText("Ask the Assistant").waitFor();
        const main = await box(page.locator("main"));
        const title = await box(page.getByRole("heading", { level: 1, name: "Assistant" }));
        const newChat = await box(page.getByRole("button", { name: "New chat" }));
        const send = await box(page.getByRole("button", { name: "Send" }));
        const composer = await box(page.getByLabel("Message"));
        await page.screenshot({ path: screenshotPath(`assistant-empty-${width}`) });
        assert.ok(Math.abs(title.top - main.top - inset) <= 1, `the title's top inset ${title.top - main.top} against ${inset}`);
        assert.ok(Math.abs(newChat.top - main.top - inset) <= 4, `"New chat" ${newChat.top - main.top} from the top`);
        assert.ok(Math.abs(newChat.left - main.left - side) <= 1, `"New chat" ${newChat.left - main.left} from the left`);
        assert.ok(Math.abs(main.right - send.right - side) <= 1, `Send ${main.right - send.right} from the right`);
        // The empty thread keeps its composer at the bottom of the page, not in the middle.
        assert.ok(main.bottom - composer.bottom <= inset, `the composer ${main.bottom - composer.bottom} above the bottom`);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

describe("the open chat's options", () => {
  before(async () => {
    if (!(await bridge.call("conversation_list", {})).conversations.length) await bridge.call("conversation_new", {});
  });

  for (const width of WIDTHS) {
    it(`keep the page's inset and wrap their words at ${width} pixels`, async () => {
      const { page, errors, close } = await openPage(width, "Assistant");
      try {
        await page.locator(".as-row-open-button").first().click();
        await page.locator(".as-tool", { hasText: "Use this chat for the floating icon's quick asks" }).waitFor();
        const main = await box(page.locator("main"));
        const send = await box(page.getByRole("button", { name: "Send" }));
        const title = await box(page.getByRole("heading", { level: 1 }).filter({ visible: true }).first());
        const tools = await page.locator(".as-tools").evaluate((row) =>
          [...row.children].map((item) => ({
            text: item.textContent,
            left: item.getBoundingClientRect().left,
            right: item.getBoundingClientRect().right,
            cut: item.scrollWidth > item.clientWidth + 1,
          })),
        );
        await page.screenshot({ path: screenshotPath(`assistant-chat-options-${width}`) });
        for (const tool of tools) {
          assert.ok(tool.left >= title.left - 1, `${tool.text} starts ${title.left - tool.left} left of the title`);
          assert.ok(tool.right <= send.right + 1, `${tool.text} ends ${tool.right - send.right} past Send, ${main.right - tool.right} from the edge`);
          assert.equal(tool.cut, false, `${tool.text} whole`);
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

describe("the Tasks page at 1024 pixels", () => {
  it("shows its view tabs in one row of whole labels and every board column", async () => {
    const { page, errors, close } = await openPage(1024, "Tasks");
    try {
      const tabs = page.getByRole("radiogroup", { name: "Tasks view" });
      await tabs.getByRole("radio", { name: "Completed tasks" }).waitFor();
      const row = await tabs.evaluate((group) => ({
        scrolls: group.scrollWidth > group.clientWidth + 1,
        tabs: [...group.querySelectorAll('[role="radio"]')].map((tab) => ({
          label: tab.textContent,
          top: tab.getBoundingClientRect().top,
          cut: tab.scrollWidth > tab.clientWidth + 1 || tab.scrollHeight > tab.clientHeight + 1,
        })),
      }));
      assert.equal(row.scrolls, false, "the tabs fit without scrolling");
      for (const tab of row.tabs) {
        assert.equal(tab.top, row.tabs[0].top, `${tab.label} in the first row`);
        assert.equal(tab.cut, false, `${tab.label} whole`);
      }
      await page.screenshot({ path: screenshotPath("tasks-tabs-1024") });

      await tabs.getByRole("radio", { name: "Board" }).click();
      const board = page.locator(".vx-board");
      await board.locator(".vx-board-col").nth(3).waitFor();
      const shown = await board.evaluate((element) => {
        const edge = element.getBoundingClientRect().right;
        return {
          scrolls: element.scrollWidth > element.clientWidth + 1,
          columns: [...element.querySelectorAll(".vx-board-col")].map((c) => ({ name: c.querySelector("h3")?.textContent, right: c.getBoundingClientRect().right, edge })),
        };
      });
      assert.equal(shown.columns.length, 4);
      assert.equal(shown.scrolls, false, "the board fits without scrolling");
      for (const column of shown.columns) assert.ok(column.right <= column.edge + 1, `${column.name} whole: ${JSON.stringify(column)}`);
      await page.screenshot({ path: screenshotPath("tasks-board-1024") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
