// The Prompts page against the real backend: My Palette with the starter prompts, the editor saving a prompt
// with a picture, the Library after a download from a stand-in catalogue site on loopback (shelves and a detail
// view), and the removal dialog. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openWindow, screenshotPath, setUp, tempFolder } from "./harness.mjs";

let bridge;
let browser;
let stop;
let site;
let picture; // PNG bytes of a real picture, made by the browser itself
const seen = [];

const entry = (id, title, extra = {}) => ({ title, source: "catalogue", source_id: id, summary: `What ${title} does.`, ...extra });

function catalogue(baseUrl) {
  const list = {
    prompts: [
      entry(9001, "Plan my week", { category: "Everyday", audience: "Everyone", image: `${baseUrl}/img/one.png` }),
      entry(9002, "Review the diff", { category: "Coding", audience: "Developers" }),
      entry(9003, "Launch email", { category: "Writing", audience: "Writers and marketers" }),
      entry(9004, "Studio product shot", {
        category: "Product shots",
        media_type: "Image",
        examples: [{ image: `${baseUrl}/img/one.png`, caption: "A bottle on stone", kind: "output" }],
      }),
    ],
    refs: [9001, 9002, 9003, 9004],
    more: false,
    next_cursor: null,
  };
  const texts = {
    texts: [
      { source_id: 9001, body: "Plan my week around [my commitments]." },
      { source_id: 9002, body: "Review this diff: [paste the diff]" },
    ],
    more: false,
  };
  return { list, texts };
}

before(async () => {
  site = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      seen.push(request.url);
      const pages = catalogue(`http://127.0.0.1:${site.address().port}`);
      if (request.url === "/api/library/list") return response.end(JSON.stringify(pages.list));
      if (request.url === "/api/library/text") return response.end(JSON.stringify(pages.texts));
      if (request.url === "/img/one.png") {
        response.setHeader("Content-Type", "image/png");
        return response.end(picture);
      }
      response.statusCode = 404;
      response.end();
    });
  });
  await new Promise((ready) => site.listen(0, "127.0.0.1", ready));
  ({ bridge, browser, stop } = await setUp({ env: { VOXMERE_CATALOGUE_SITE: `http://127.0.0.1:${site.address().port}` } }));

  const maker = await browser.newPage();
  await maker.setContent('<div id="p" style="width:64px;height:48px;background:linear-gradient(#c8702a,#2a6fc8)"></div>');
  picture = await maker.locator("#p").screenshot();
  await maker.close();
});

after(async () => {
  site?.close();
  const code = await stop?.();
  assert.equal(code, 0, `the bridge did not stop cleanly\n${bridge?.stderr()}`);
});

async function openPrompts() {
  const window = await openWindow(browser, bridge, "", { width: 1200, height: 900 });
  const { page } = window;
  const group = page.locator(".nav-group-teach .nav-label");
  if ((await group.getAttribute("aria-expanded")) === "false") await group.click();
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Prompts", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Prompts" }).waitFor();
  return window;
}

describe("the Prompts page", () => {
  it("opens with the search that open_prompts_page brings, the bridge's page playing the main window", async () => {
    const { page, errors, close } = await openWindow(browser, bridge, "", { width: 1200, height: 900 });
    try {
      await page.getByRole("heading", { level: 1 }).first().waitFor();
      // The page's event stream is open once its first listener is in: the call repeats until the page moves.
      // The search is handed to the library, as the palette's "search the library" does.
      const search = page.getByRole("searchbox", { name: "Search the library" });
      for (let i = 0; i < 50 && !(await search.isVisible()); i++) {
        assert.equal(await bridge.call("open_prompts_page", { query: "  summarize  " }), null);
        await page.waitForTimeout(200);
      }
      await page.getByRole("heading", { level: 1, name: "Prompts" }).waitFor();
      assert.equal(await search.inputValue(), "summarize");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows My Palette with the starter prompts", async () => {
    const { page, errors, close } = await openPrompts();
    try {
      await page.getByRole("tab", { name: /My Palette/ }).waitFor();
      await page.getByText("Summarize this properly").first().waitFor();
      assert.match(await page.getByRole("tab", { name: /My Palette/ }).textContent(), /35/);
      await page.getByRole("radio", { name: "List" }).or(page.getByRole("button", { name: "List" })).first().click();
      await page.getByRole("heading", { name: "35 prompts" }).waitFor();
      await page.screenshot({ path: screenshotPath("prompts-my-palette") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("saves a new prompt with a picture chosen from the disk, shrunk first", async () => {
    const folder = tempFolder("voxmere-picture-");
    const chosen = join(folder, "wide.png");
    const { page, errors, close } = await openPrompts();
    try {
      // A 2000 × 1000 picture with see-through pixels, drawn by the browser.
      const wide = await page.evaluate(async () => {
        const canvas = new OffscreenCanvas(2000, 1000);
        const g = canvas.getContext("2d");
        g.fillStyle = "rgba(200, 112, 42, 0.5)";
        g.fillRect(0, 0, 2000, 1000);
        const blob = await canvas.convertToBlob({ type: "image/png" });
        return Array.from(new Uint8Array(await blob.arrayBuffer()));
      });
      writeFileSync(chosen, Buffer.from(wide));
      // No dialog can open in a headless browser: the shell's file dialog answers with the file.
      await page.route(/\/invoke\/plugin%3Adialog%7Copen$/, (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(chosen) }),
      );
      await page.getByRole("button", { name: "New prompt" }).first().click();
      await page.getByRole("heading", { name: "New prompt" }).waitFor();
      await page.getByLabel("Title", { exact: true }).fill("Weekly client update");
      await page.getByLabel("The prompt").fill("Write the update for [client name] about [project].");
      await page.getByText("Fill in when used:").waitFor();
      await page.getByRole("button", { name: /^Details/ }).click();
      await page.getByLabel("Tags").fill("clients, , weekly ");
      await page.getByRole("button", { name: "Choose an image…" }).click();
      await page.getByRole("button", { name: "Change the image…" }).waitFor();
      await page.locator(".pr-picture-field img").waitFor();
      await page.screenshot({ path: screenshotPath("prompts-editor") });

      const stored = readdirSync(join(bridge.dataDir, "prompt-images")).filter((n) => n.endsWith(".png"));
      assert.equal(stored.length, 1);
      const png = readFileSync(join(bridge.dataDir, "prompt-images", stored[0]));
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [512, 256]);

      await page.getByLabel("Title", { exact: true }).press("Control+s");
      await page.getByRole("heading", { name: "New prompt" }).waitFor({ state: "detached" });
      await page.getByText("Weekly client update").first().click();
      await page.getByRole("heading", { level: 2, name: "Weekly client update" }).waitFor();
      const tile = await page.locator(".pr-detail .pr-art-img").getAttribute("src");
      assert.match(tile, /^\/asset\/prompt-images\/p-[0-9a-f]{16}\.png\?token=/);
      assert.ok(await page.locator(".pr-detail .pr-art-img").evaluate((img) => img.naturalWidth === 512));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("downloads the library, shows its shelves and a prompt in detail, and removes it after asking", async () => {
    const { page, errors, close } = await openPrompts();
    try {
      await page.getByRole("tab", { name: "Library" }).click();
      await page.getByText("A shelf of").waitFor();
      await page.getByRole("button", { name: "Get the library" }).first().click();
      // The toast is brief; the shelves that follow the download are what stays.
      await page.getByRole("heading", { name: "Every day" }).waitFor({ timeout: 60000 });
      await page.getByRole("heading", { name: "For coding" }).waitFor();
      await page.getByRole("heading", { name: "Making images" }).waitFor();
      assert.ok(seen.includes("/img/one.png"));
      await page.screenshot({ path: screenshotPath("prompts-library-shelves") });

      await page.getByRole("button", { name: /Plan my week/ }).first().click();
      await page.getByRole("heading", { level: 2, name: "Plan my week" }).waitFor();
      await page.getByText("[my commitments]").first().waitFor();
      await page.getByRole("button", { name: "Save to My Palette" }).waitFor();
      await page.screenshot({ path: screenshotPath("prompts-library-detail") });
      await page.getByRole("button", { name: "Back to the library" }).click();

      // A catalogue prompt whose text never came: no Copy, and Save opens the panel that says so.
      await page.getByRole("button", { name: /Launch email/ }).first().click();
      await page.getByText("This prompt's text has not arrived yet. Check for new prompts.").waitFor();
      await page.getByRole("button", { name: "Back to the library" }).click();

      await page.getByRole("button", { name: "More actions for the library" }).click();
      await page.getByRole("menuitem", { name: "Remove the library" }).click();
      await page.getByText("Remove the library?").waitFor();
      await page.screenshot({ path: screenshotPath("prompts-remove-library") });
      await page.getByRole("alertdialog").getByRole("button", { name: "Remove the library" }).click();
      await page.getByText("A shelf of").waitFor();
      assert.match(await page.getByRole("tab", { name: /My Palette/ }).textContent(), /3[56]/);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
