// The bridge's page as a person reaches it: the address the bridge prints opens the main window with its token,
// and the same page opened without the token says on screen why nothing can load.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp, until } from "./harness.mjs";

const NO_TOKEN =
  "This page cannot reach Voxmere without the bridge's token: open the address the bridge printed when it started.";

let bridge, browser, stop;

before(async () => ({ bridge, browser, stop } = await setUp()));
after(() => stop?.());

async function visit(address) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 720 } });
  const page = await context.newPage();
  const refused = [];
  page.on("response", (r) => r.status() === 401 && refused.push(r.url()));
  await page.goto(address);
  return { page, refused, close: () => context.close() };
}

describe("the bridge's page", () => {
  it("opens from the address the bridge prints, token included, and takes the token out of sight", async () => {
    await until(() => bridge.printed().length >= 2, "the bridge's second line");
    const [, line] = bridge.printed();
    const printed = /^Open (\S+) in a browser to use Voxmere\.$/.exec(line);
    assert.ok(printed, line);
    assert.equal(printed[1], `${bridge.url}/?token=${bridge.token}`);
    const { page, refused, close } = await visit(printed[1]);
    try {
      await page.getByRole("heading", { level: 1, name: "Dictate" }).waitFor();
      assert.equal(new URL(page.url()).search, "");
      assert.equal(await page.locator("#vx-no-token").count(), 0);
      assert.deepEqual(refused, []);
    } finally {
      await close();
    }
  });

  it("says in one sentence on screen that it needs the token when opened without one", async () => {
    for (const address of [`${bridge.url}/`, `${bridge.url}/?token=not-the-token`]) {
      const { page, refused, close } = await visit(address);
      try {
        const notice = page.getByRole("alert").filter({ hasText: "token" });
        await notice.waitFor();
        assert.equal(await notice.textContent(), NO_TOKEN, address);
        assert.ok(await notice.isVisible());
        assert.ok(refused.length > 0, "the calls were refused");
        // One notice, however many calls were refused.
        await page.waitForTimeout(300);
        assert.equal(await page.locator("#vx-no-token").count(), 1);
        // The notice takes its own room above the window: nothing of the page lies under it.
        const noticeBox = await notice.boundingBox();
        const rootBox = await page.locator("#root").boundingBox();
        assert.ok(rootBox.y >= noticeBox.y + noticeBox.height - 0.5, `the page starts at ${rootBox.y}, under the notice`);
        if (address.endsWith("/")) await page.screenshot({ path: screenshotPath("bridge-page-without-token") });
      } finally {
        await close();
      }
    }
  });
});
