// The prompt palette's page against the real backend over the starter prompts: typing narrows and highlights
// (only the latest search counts), Down browses, Enter on an empty field does nothing, Shift+Enter copies with
// its notice, Escape closes the chip menu first, the empty states and the library hint. Screenshots go to
// build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { PATIENCE_MS, screenshotPath, setUp } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** Whether the condition came true within the time (checked every 50 ms). */
async function until(condition, ms = PATIENCE_MS) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (await condition()) return true;
  return await condition();
}

let bridge;
let open;
let stop;

before(async () => ({ bridge, open, stop } = await setUp()));

after(async () => {
  const code = await stop?.();
  assert.equal(code, 0, `the bridge did not stop cleanly\n${bridge?.stderr()}`);
});

const openPalette = (options = {}) => open("palette=1", { width: 680, height: 430, ...options });
const names = (invoked) => invoked.map((call) => call.name);

describe("the prompt palette", () => {
  it("browses, narrows, highlights and copies", async () => {
    const { page, errors, invoked, close } = await openPalette();
    try {
      // The answer to the first keystroke is held back until the answer to the last one has been given.
      let summTitles = null;
      let summAnswered;
      const summDone = new Promise((resolveDone) => (summAnswered = resolveDone));
      await page.route("**/invoke/search_prompts", async (route) => {
        const text = JSON.parse(route.request().postData()).query.text;
        if (text === "s" && !summTitles) {
          await summDone;
          await sleep(300);
        }
        if (text !== "summ" || summTitles) return route.continue();
        const response = await route.fetch();
        summTitles = (await response.json()).map((prompt) => prompt.title);
        await route.fulfill({ response });
        summAnswered();
      });
      const field = page.getByRole("textbox", { name: "Search your prompts" });
      await field.waitFor();
      await page.locator(".palette.palette-solid").waitFor();
      await page.getByRole("button", { name: "Filter: All categories" }).waitFor();
      await page.screenshot({ path: screenshotPath("palette-closed") });

      await field.press("Enter");
      await sleep(300);
      assert.equal(await page.locator(".palette-list").count(), 0, "Enter on an empty field opens nothing");
      assert.ok(!names(invoked).includes("use_prompt"));

      await field.press("ArrowDown");
      const rows = page.locator(".palette-row");
      await rows.nth(5).waitFor();
      assert.equal(await rows.count(), 35, "Down shows every personal prompt");
      assert.equal(await rows.nth(0).getAttribute("aria-selected"), "true");
      await field.press("ArrowDown");
      assert.equal(await rows.nth(1).getAttribute("aria-selected"), "true");
      await field.press("ArrowUp");
      await field.press("ArrowUp");
      assert.equal(await rows.nth(0).getAttribute("aria-selected"), "true", "Up stops at the first row");
      await page.screenshot({ path: screenshotPath("palette-browse") });
      const heights = () => invoked.filter((call) => call.name === "set_palette_height").map((call) => call.args.height);
      assert.ok(await until(() => heights().some((h) => h > 64)), `the page asked for room for its list: ${heights()}`);

      const late = page.waitForResponse(
        (r) => r.url().endsWith("/invoke/search_prompts") && JSON.parse(r.request().postData()).query.text === "s",
      );
      await field.pressSequentially("summ", { delay: 40 });
      await late;
      await sleep(300);
      const shown = await page.locator(".palette-title-text").allTextContents();
      assert.deepEqual(shown, summTitles, "the late answer to the first keystroke was dropped");
      assert.ok(shown.length > 0 && shown.length < 35, `typing narrows the list (${shown.length} rows)`);
      await page.locator(".palette-row .palette-hit", { hasText: /^Summ$/i }).first().waitFor();
      await page.screenshot({ path: screenshotPath("palette-search") });

      await field.fill("s");
      await page.waitForFunction(() => document.querySelectorAll(".palette-row").length > 5);
      assert.equal(await page.locator(".palette-hit").count(), 0, "one letter searches but highlights nothing");

      await field.fill("summ");
      await page.locator(".palette-hit").first().waitFor();
      await field.press("Shift+Enter");
      await page.getByRole("status").filter({ hasText: "Copied to the clipboard" }).waitFor();
      await page.screenshot({ path: screenshotPath("palette-copied") });
      const use = invoked.find((call) => call.name === "use_prompt");
      assert.equal(use.args.mode, "copy");
      assert.ok(await until(() => names(invoked).includes("open_prompt_palette")), "the palette came back to show its notice");
      assert.ok(await until(() => names(invoked).includes("hide_prompt_palette")), "and hid after the notice");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // Enter once acted on the list on screen, which was still the earlier query's while the search of the query typed
  // had not answered: a person who types and presses Enter at once got another prompt than the one they named.
  it("uses the prompt the query names when Enter comes before the search's answer", async () => {
    const all = await bridge.call("search_prompts", { query: { scope: "personal", text: "", limit: 40 } });
    const queries = all.slice(0, 10).map((prompt) => prompt.title);
    const named = [];
    for (const text of queries) {
      const found = await bridge.call("search_prompts", { query: { scope: "personal", text, limit: 40 } });
      named.push(found[0].id);
    }
    const { page, errors, invoked, close } = await openPalette({ answers: { use_prompt: "inserted" }, slow: { search_prompts: 400 } });
    try {
      const field = page.getByRole("textbox", { name: "Search your prompts" });
      await field.waitFor();
      const used = () => invoked.filter((call) => call.name === "use_prompt").map((call) => call.args.id);
      for (const [i, text] of queries.entries()) {
        await field.fill(text);
        await field.press("Enter");
        assert.ok(await until(() => used().length === i + 1, 5000), `Enter on "${text}" used a prompt`);
        assert.equal(used()[i], named[i], `Enter on "${text}" used the prompt it names`);
        // The paste hides the palette, which starts afresh: the next query is typed into the next show's field.
        assert.ok(await until(async () => (await field.inputValue()) === ""), "the palette started afresh after the paste");
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("closes the chip menu before the palette, and says when nothing matches", async () => {
    const { page, errors, invoked, close } = await openPalette();
    try {
      const field = page.getByRole("textbox", { name: "Search your prompts" });
      const chip = page.getByRole("button", { name: "Filter: All categories" });
      await chip.click();
      const choices = page.locator(".palette-choice");
      await choices.nth(1).waitFor();
      assert.equal(await choices.nth(0).textContent(), "All categories✓");
      await page.screenshot({ path: screenshotPath("palette-chip") });
      await field.press("Escape");
      await sleep(200);
      assert.equal(await choices.count(), 0, "the first Escape closes only the menu");
      assert.ok(!names(invoked).includes("hide_prompt_palette"));

      await chip.click();
      await field.press("ArrowRight");
      const second = (await choices.nth(1).textContent()).replace("✓", "");
      await field.press("Enter");
      await page.getByRole("button", { name: `Filter: ${second}` }).waitFor();
      await field.fill("zzqx");
      await page.getByText(`Nothing on My Palette matches \u201czzqx\u201d in ${second}.`).waitFor();
      await page.screenshot({ path: screenshotPath("palette-nothing-matches") });

      await field.press("Escape");
      assert.ok(await until(() => names(invoked).includes("hide_prompt_palette")), "the second Escape hides the palette");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows the empty palette and the library hint", async () => {
    const empty = await openPalette({ answers: { search_prompts: [], prompt_facet_values: [] } });
    try {
      const field = empty.page.getByRole("textbox", { name: "Search your prompts" });
      await field.waitFor();
      await field.press("ArrowDown");
      await empty.page.getByText("My Palette is empty. Write a prompt, or save one from the Library, on the Prompts page.").waitFor();
      await empty.page.screenshot({ path: screenshotPath("palette-empty") });
      await empty.page.getByRole("button", { name: "Open Prompts" }).click();
      assert.ok(await until(() => names(empty.invoked).includes("open_prompts_page")));
      assert.deepEqual(empty.errors, []);
    } finally {
      await empty.close();
    }

    const hinted = await openPalette({ answers: { page_prompts: { rows: [], total: 1234 } } });
    try {
      const field = hinted.page.getByRole("textbox", { name: "Search your prompts" });
      await field.fill("  deck ");
      const hint = hinted.page.getByRole("button", { name: "1,234 prompts in the Library match" });
      await hint.waitFor();
      await hinted.page.screenshot({ path: screenshotPath("palette-library-hint") });
      await hint.click();
      await until(() => names(hinted.invoked).includes("open_prompts_page"));
      const opened = hinted.invoked.find((call) => call.name === "open_prompts_page");
      assert.deepEqual(opened.args, { query: "deck" });
      const counted = hinted.invoked.filter((call) => call.name === "page_prompts");
      assert.equal(counted.length, 1, "the count waits for typing to rest");
      assert.deepEqual(hinted.errors, []);
    } finally {
      await hinted.close();
    }
  });
});
