// The main window's frame in headless chromium against the real bridge shell with a fresh data folder: the
// start-up gates, the sidebar and its folding, the Settings page with General and About, the theme switch, the
// narrow sidebar and the keyboard rules on real controls. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp, until } from "./harness.mjs";

let open;
let stop;

before(async () => ({ open, stop } = await setUp()));
after(() => stop?.());

/** Opens the main window; `answers` maps command names to JSON the page gets in place of the backend's. */
const openMain = (options) => open("", options);

const sidebar = (page) => page.locator('nav[aria-label="Pages"]');
const navItem = (page, label) => sidebar(page).getByRole("button", { name: label, exact: true });

/** Fonts loaded and every picture decoded, so a screenshot shows what a person would see. */
async function pictureReady(page) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([...document.images].map((image) => image.decode().catch(() => {})));
  });
}

async function openSettings(page, section) {
  await navItem(page, "Settings").click();
  await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
  if (section) await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: section }).click();
}

describe("start-up gates", () => {
  it("once setup is done, goes straight to the sidebar and the Dictate page", async () => {
    const { page, errors, invoked, close } = await openMain();
    try {
      await sidebar(page).waitFor();
      assert.equal(await page.locator(".su").count(), 0);
      await page.getByRole("heading", { level: 1, name: "Dictate" }).waitFor();
      assert.equal(await navItem(page, "Dictate").getAttribute("class"), "nav-item active");
      const names = invoked.map((c) => c.name);
      for (const gate of ["setup_needed", "get_agreement", "encryption_status"]) assert.ok(names.includes(gate), gate);
      // The backend has tasks on by default, and the Do group shows Tasks; the assistant is off.
      await navItem(page, "Tasks").waitFor();
      assert.equal(await navItem(page, "Assistant").count(), 0);
      assert.equal(await page.locator(".lock-row").getAttribute("aria-pressed"), "false");
      assert.equal((await page.locator(".brand .badge").textContent()).trim(), "Local");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows the wizard first when setup is needed, then the main window once it is done", async () => {
    const { page, invoked, close } = await openMain({ answers: { setup_needed: true } });
    try {
      await page.locator(".su").waitFor();
      assert.equal(await sidebar(page).count(), 0);
      await page.locator(".su").getByRole("button", { name: "Skip setup, I’ll do this later" }).click();
      await sidebar(page).waitFor();
      const names = invoked.map((c) => c.name);
      assert.ok(names.includes("complete_setup"));
      assert.ok(names.lastIndexOf("get_agreement") > names.indexOf("complete_setup"), "the agreement is read again");
    } finally {
      await close();
    }
  });

  it("puts the terms screen before the app while the terms are not accepted", async () => {
    const agreement = { version: "1.0", accepted: false, eulaUrl: "https://example.com/eula" };
    const { page, close } = await openMain({ answers: { setup_needed: false, get_agreement: agreement } });
    try {
      await page.getByRole("dialog", { name: "License Agreement" }).waitFor();
      assert.equal(await sidebar(page).count(), 0);
    } finally {
      await close();
    }
  });
});

describe("the sidebar", () => {
  it("folds Teach and Engine by default, remembers a fold, and opens the group of the current page", async () => {
    const { page, close } = await openMain();
    try {
      await sidebar(page).waitFor();
      const label = (name) => sidebar(page).locator(".nav-label", { hasText: name });
      assert.equal(await label("Speak").getAttribute("aria-expanded"), "true");
      assert.equal(await label("Teach").getAttribute("aria-expanded"), "false");
      assert.equal(await label("Engine").getAttribute("aria-controls"), "nav-engine");
      await label("Teach").click();
      assert.equal(await label("Teach").getAttribute("aria-expanded"), "true");
      assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("vx-nav-closed"))), ["engine"]);
      await navItem(page, "Snippets").click();
      assert.equal(await label("Teach").isDisabled(), true, "the group of the current page cannot fold");
      await page.reload();
      await sidebar(page).waitFor();
      assert.equal(await label("Teach").getAttribute("aria-expanded"), "true");
      assert.equal(await label("Engine").getAttribute("aria-expanded"), "false");
    } finally {
      await close();
    }
  });

  it("opens the page of a row pressed while its group unfolds and let go once the group is open, for every folded row", async () => {
    // The folds open slowly and evenly here, so that each press comes while its group is still opening, whatever
    // the machine's load. The pointer goes to the row where the test tool has brought it into view (as a focus
    // does); the row must still be under the pointer once the group has opened, or the press opens nothing.
    const slowFolds = ".nav-fold { transition-duration: 1.5s !important; transition-timing-function: linear !important; }";
    const folded = await openMain().then(async ({ page, close }) => {
      try {
        await sidebar(page).waitFor();
        return await sidebar(page)
          .locator('.nav-label[aria-expanded="false"]')
          .evaluateAll((labels) =>
            labels.flatMap((label) => {
              const fold = label.getAttribute("aria-controls");
              return [...document.getElementById(fold).querySelectorAll(".nav-item")].map((row) => [label.title, fold, row.title]);
            }),
          );
      } finally {
        await close();
      }
    });
    assert.ok(folded.length > 0, "a fresh window folds some groups");
    for (const [group, fold, row] of folded) {
      const { page, errors, close } = await openMain();
      try {
        await page.addStyleTag({ content: slowFolds });
        await sidebar(page).locator(`.nav-label[title="${group}"]`).click();
        await navItem(page, row).hover();
        await page.mouse.down();
        await page.waitForFunction((id) => document.getElementById(id).getAnimations().length === 0, fold);
        await page.mouse.up();
        const current = async () => (await navItem(page, row).getAttribute("aria-current")) === "page";
        await until(current, `${row} (${group}) as the current page`, 10_000);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
  });

  it("falls back to the default folds when vx-nav-closed is not an array", async () => {
    const { page, close } = await openMain({ storage: { "vx-nav-closed": '{"speak":1}' } });
    try {
      await sidebar(page).waitFor();
      const expanded = await sidebar(page).locator(".nav-label").evaluateAll((labels) =>
        labels.map((l) => [l.textContent.trim(), l.getAttribute("aria-expanded")]),
      );
      assert.deepEqual(expanded, [
        ["Speak", "true"],
        ["Do", "true"],
        ["Teach", "false"],
        ["Engine", "false"],
      ]);
    } finally {
      await close();
    }
  });

  it("shows icons only below 720 px", async () => {
    const { page, close } = await openMain({ width: 700 });
    try {
      await sidebar(page).waitFor();
      const side = await page.locator(".side").boundingBox();
      assert.equal(Math.round(side.width), 60);
      assert.equal(await navItem(page, "Dictate").locator(".nav-text").isVisible(), false);
      assert.equal(await navItem(page, "Dictate").locator("svg").isVisible(), true);
      assert.equal(await page.locator(".side-foot").isVisible(), false);
      assert.equal(await sidebar(page).getByRole("button", { name: "Teach", exact: true }).count(), 1, "a folded label keeps its name");
      await pictureReady(page);
      await page.screenshot({ path: screenshotPath("main-narrow") });
      await page.setViewportSize({ width: 1000, height: 720 });
      assert.equal(Math.round((await page.locator(".side").boundingBox()).width), 210);
      assert.equal(await navItem(page, "Dictate").locator(".nav-text").isVisible(), true);
    } finally {
      await close();
    }
  });
});

describe("Settings", () => {
  it("renders General and About, and keeps the open section while the frame lives", async () => {
    const { page, errors, close } = await openMain();
    try {
      await sidebar(page).waitFor();
      await openSettings(page);
      const sections = await page
        .locator('nav[aria-label="Settings sections"] button')
        .evaluateAll((buttons) => buttons.map((b) => b.textContent.trim()));
      assert.deepEqual(sections, [
        "General",
        "Assistant and tasks",
        "Typing",
        "Cleanup",
        "Code Mode",
        "Keep awake",
        "Floating icon",
        "Privacy",
        "Backup",
        "About",
      ]);
      for (const card of ["Setup", "Appearance", "Dictation"]) {
        await page.locator(".k-card-h", { hasText: card }).waitFor();
      }
      for (const row of ["Setup & status", "Theme", "Microphone", "Shortcut", "Prompt palette shortcut", "Speech engine"]) {
        assert.equal(await page.locator(".k-setrow-label", { hasText: row }).first().isVisible(), true, row);
      }
      await pictureReady(page);
      await page.screenshot({ path: screenshotPath("settings-general"), fullPage: true });
      assert.equal(await page.locator(".k-setrow-label", { hasText: "Launch at login" }).count(), 1);
      await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "About" }).click();
      for (const card of ["Permissions", "Requirements", "Legal"]) {
        await page.locator(".k-card-h", { hasText: card }).waitFor();
      }
      await page.locator(".k-setrow", { hasText: "Microphone" }).locator(".k-setrow-sub", { hasText: "Currently: authorized" }).waitFor();
      assert.match(
        await page.locator(".k-setrow", { hasText: "License Agreement" }).locator(".k-setrow-sub").textContent(),
        /^Version 1\.0, accepted on /,
      );
      assert.equal(await page.getByRole("button", { name: "Read" }).isDisabled(), false, "the agreement answers with its address");
      await navItem(page, "History").click();
      await navItem(page, "Settings").click();
      assert.equal(
        await page.locator('nav[aria-label="Settings sections"] [aria-current="page"]').textContent(),
        "About",
      );
      await pictureReady(page);
      await page.screenshot({ path: screenshotPath("settings-about") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("switches the theme between light, dark and the system's", async () => {
    const { page, close } = await openMain({ colorScheme: "dark" });
    try {
      await sidebar(page).waitFor();
      await openSettings(page);
      const theme = page.getByRole("radiogroup", { name: "Theme" });
      const themeAttr = () => page.getAttribute("html", "data-theme");
      const stored = () => page.evaluate(() => localStorage.getItem("vx-theme"));
      assert.equal(await themeAttr(), "dark");
      await theme.getByRole("radio", { name: "Light" }).click();
      assert.equal(await themeAttr(), "light");
      assert.equal(await stored(), "light");
      await page.emulateMedia({ colorScheme: "light" });
      await page.emulateMedia({ colorScheme: "dark" });
      assert.equal(await themeAttr(), "light", "a stored choice ignores the system");
      await theme.getByRole("radio", { name: "Dark" }).click();
      assert.equal(await themeAttr(), "dark");
      await theme.getByRole("radio", { name: "System" }).click();
      assert.equal(await stored(), null);
      await page.emulateMedia({ colorScheme: "light" });
      await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    } finally {
      await close();
    }
  });

  it("steps segmented controls with the arrows, wrapping and skipping disabled options", async () => {
    // The on-device recogniser runs on this machine; here its answer says it does not, so that its option is
    // disabled and the ring is Auto, Built-in.
    const speech = { appleAuthorized: true, appleAvailable: false, appleOnDeviceSupported: false, autoResolvesTo: "whisper", engine: "whisper", groqKeyConfigured: false };
    const { page, invoked, close } = await openMain({ answers: { get_speech_engine: speech } });
    try {
      await sidebar(page).waitFor();
      await openSettings(page);
      const theme = page.getByRole("radiogroup", { name: "Theme" });
      const checked = (group) => group.locator('[aria-checked="true"]').textContent();
      await theme.getByRole("radio", { name: "Dark" }).click();
      await page.keyboard.press("ArrowRight");
      assert.equal(await checked(theme), "System", "wraps from the last to the first");
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "System");
      await page.keyboard.press("ArrowLeft");
      assert.equal(await checked(theme), "Dark", "wraps from the first to the last");

      const engine = page.getByRole("radiogroup", { name: "Speech engine" });
      const apple = engine.getByRole("radio", { name: "On-device · n/a" });
      assert.equal(await apple.isDisabled(), true);
      assert.equal(await apple.getAttribute("title"), "Offline recognition is not available for this PC's language");
      await engine.locator('[aria-checked="true"]').focus();
      assert.equal(await checked(engine), "Built-in");
      const chosen = page.waitForRequest((r) => r.url().endsWith("/invoke/set_speech_engine"));
      await page.keyboard.press("ArrowRight");
      await chosen;
      const asked = () => invoked.filter((c) => c.name === "set_speech_engine").map((c) => c.args.engine);
      assert.deepEqual(asked(), ["auto"], "ArrowRight from Built-in wraps past On-device to Auto");
    } finally {
      await close();
    }
  });
});

describe("Offline Lock", () => {
  it("asks before turning on with cloud choices; Escape cancels and the lock stays off", async () => {
    const answers = { get_offline_lock: { on: false, cloudInUse: "cloud speech and cloud cleanup", staleDays: null } };
    const { page, invoked, close } = await openMain({ answers });
    try {
      await sidebar(page).waitFor();
      await page.locator(".lock-row").click();
      const dialog = page.getByRole("alertdialog", { name: "Turn on Offline Lock?" });
      await dialog.waitFor();
      assert.match(await dialog.textContent(), /moves dictation and cleanup to the model on this PC\./);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.equal(await page.locator(".lock-row").getAttribute("aria-pressed"), "false");
      assert.equal(invoked.filter((c) => c.name === "set_offline_lock").length, 0);
    } finally {
      await close();
    }
  });
});

describe("screenshots", () => {
  for (const colorScheme of ["light", "dark"]) {
    it(`of the main window in ${colorScheme}`, async () => {
      const { page, close } = await openMain({ colorScheme });
      try {
        await page.getByRole("heading", { level: 1, name: "Dictate" }).waitFor();
        await pictureReady(page);
        await page.screenshot({ path: screenshotPath(`main-${colorScheme}`) });
        assert.equal(await page.getAttribute("html", "data-theme"), colorScheme);
      } finally {
        await close();
      }
    });
  }
});
