// The floating icon and its card window in headless chromium against the real bridge shell: the icon page in
// each look and state (driven by its events), its reports to the backend, the settings section "Floating icon"
// with a size change that sticks, and the card page with a note card reporting its size. Screenshots go to
// build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp, until } from "./harness.mjs";

let bridge;
let open;
let stop;

// Keep awake holds the bridge's stand-in power assertion.
before(async () => ({ bridge, open, stop } = await setUp({ env: { VOXMERE_TEST_POWER: "held" } })));
after(() => stop?.());

const picture = `data:image/svg+xml;base64,${Buffer.from(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="5" fill="#3a7"/></svg>',
).toString("base64")}`;

const STATES = {
  rest: [],
  hover: [["overlay-hover", true]],
  hold: [["dictation-start", null]],
  free: [["dictation-start", null], ["dictation-hands-free", null]],
  work: [["dictation-start", null], ["transcribing", null]],
  warn: [["recording-error", null]],
};

const payloadWith = async (change) => ({ ...(await bridge.call("get_overlay_actions")), ...change });

describe("the floating icon page", () => {
  for (const look of ["inspect", "paper", "ledge", "custom"]) {
    it(`draws the ${look} look in every state`, async () => {
      const payload = await payloadWith({ look, scale: 1, tray_scale: 1, custom: { present: true, ext: "svg", rev: 1 } });
      for (const [state, events] of Object.entries(STATES)) {
        const { page, errors, invoked, close } = await open("overlay=1", {
          answers: { get_overlay_actions: payload, get_overlay_custom_icon: picture },
          events,
          width: 240,
          height: 140,
        });
        try {
          await page.locator(`.ip[data-state="${state}"][data-look="${look}"]`).waitFor();
          if (state === "hover") assert.equal(await page.locator(".ip-btn").count(), payload.shown.length);
          if (state === "free") {
            assert.equal(await page.getByRole("button", { name: "Stop and type what you said" }).count(), 1);
            assert.equal(await page.getByRole("button", { name: "Cancel and throw this away" }).count(), 1);
          }
          if (look === "custom" && (state === "rest" || state === "warn")) {
            assert.equal(await page.locator("img.ip-custom").getAttribute("src"), picture);
          }
          for (let waited = 0; !invoked.some((c) => c.name === "set_overlay_hit_area") && waited < 3000; waited += 50) {
            await page.waitForTimeout(50);
          }
          const hit = invoked.filter((c) => c.name === "set_overlay_hit_area").pop()?.args;
          assert.ok(hit && hit.w > 0 && hit.h > 0, `a hit area for ${look}/${state}`);
          await page.waitForTimeout(250);
          await page.screenshot({ path: screenshotPath(`icon-${look}-${state}`) });
          assert.deepEqual(errors, []);
        } finally {
          await close();
        }
      }
    });
  }

  // The open bar drawn at the scales the backend sized the window for: every button whole inside the window.
  const SIZES = [
    { name: "the default sizes", scale: 0.7, tray: 0.7 },
    { name: "a small icon with a large tray", scale: 0.5, tray: 1.5 },
    { name: "both at twice the size", scale: 2, tray: 2 },
  ];
  for (const { name, scale, tray } of SIZES) {
    it(`keeps the open bar whole inside its window at ${name}`, async () => {
      await bridge.call("set_overlay_scale", { scale });
      const payload = await bridge.call("set_overlay_tray_scale", { scale: tray });
      const [width, height] = [Math.floor(payload.window_width), Math.floor(payload.window_height)];
      const { page, errors, close } = await open("overlay=1", { events: [["overlay-hover", true]], width, height });
      try {
        await page.locator('.ip[data-state="hover"] .ip-btn').first().waitFor();
        await page.waitForTimeout(400); // the bar widens with a short transition
        const boxes = await page.evaluate(() =>
          [...document.querySelectorAll(".ip-pill, .ip-btn")].map((e) => {
            const { left, top, right, bottom } = e.getBoundingClientRect();
            return { what: e.getAttribute("aria-label") ?? e.className, left, top, right, bottom };
          }),
        );
        assert.equal(boxes.length, payload.shown.length + 1);
        for (const box of boxes) {
          assert.ok(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height, `${box.what} inside ${width}×${height}: ${JSON.stringify(box)}`);
        }
        if (scale === 0.7 && tray === 0.7) await page.screenshot({ path: screenshotPath("icon-hover-in-window") });
        assert.deepEqual(errors, []);
      } finally {
        await close();
        await bridge.call("set_overlay_scale", { scale: 0.7 });
        await bridge.call("set_overlay_tray_scale", { scale: 0.7 });
      }
    });
  }

  it("turns a click on a button into its command and reports the icon's extent", async () => {
    const payload = await payloadWith({ scale: 1, tray_scale: 1 });
    const { page, invoked, close } = await open("overlay=1", {
      answers: { get_overlay_actions: payload },
      events: [["overlay-hover", true]],
      width: 240,
      height: 140,
    });
    try {
      const prompts = page.getByRole("button", { name: "Prompts" });
      await prompts.waitFor();
      await prompts.click();
      for (let waited = 0; !invoked.some((c) => c.name === "open_prompt_palette") && waited < 3000; waited += 50) {
        await page.waitForTimeout(50);
      }
      assert.ok(invoked.some((c) => c.name === "open_prompt_palette"));
      assert.deepEqual(invoked.filter((c) => c.name === "set_overlay_dragging").map((c) => c.args.on).slice(0, 2), [true, false]);
      const mark = invoked.find((c) => c.name === "set_overlay_mark")?.args;
      assert.ok(mark && mark.bottom > mark.top);
    } finally {
      await close();
    }
  });
});

describe("the floating icon's keep awake", () => {
  // Settings changes the length while keep awake is off, which tells no window: the icon, open all along, keeps
  // the computer awake for the length chosen last.
  it("lasts the length chosen in Settings since the icon opened", async () => {
    await bridge.call("clear_keep_awake");
    await bridge.call("set_keep_awake_default_minutes", { minutes: 120 });
    const { page, invoked, close } = await open("overlay=1", { events: [["overlay-hover", true]], width: 240, height: 140 });
    try {
      const button = page.locator('[data-action="keepawake"]');
      await button.waitFor();
      await until(() => invoked.some((c) => c.name === "get_keep_awake_settings"), "the length read as the icon opened");
      for (const minutes of [30, 240]) {
        await bridge.call("set_keep_awake_default_minutes", { minutes });
        await button.click();
        await until(async () => (await bridge.call("get_keep_awake")).active === true, "keep awake on");
        const { remaining_secs: left } = await bridge.call("get_keep_awake");
        assert.ok(left > (minutes - 5) * 60 && left <= minutes * 60, `${minutes} minutes chosen, ${left} s left`);
        await bridge.call("clear_keep_awake");
      }
    } finally {
      await close();
      await bridge.call("clear_keep_awake");
      await bridge.call("set_keep_awake_default_minutes", { minutes: 120 });
    }
  });
});

describe("a refusal of the floating icon's buttons", () => {
  // Each button's command refused: its sentence shows in the icon's tip, where the pointer that pressed it is.
  const BUTTONS = [
    ["mic", "toggle_dictation_click", "The microphone is in use by another app. Close it, then try again."],
    ["scratchpad", "open_scratchpad", "The scratchpad could not be opened. Try again."],
    ["prompts", "open_prompt_palette", "The prompt library could not be opened. Try again."],
    ["addtask", "toggle_task_add", "Tasks are off. Turn them on in Settings first."],
    ["assistant", "toggle_assistant_card", "The assistant is off. Turn it on in Settings first."],
    ["keepawake", "set_keep_awake", "Keep awake could not start: the power service did not answer."],
  ];
  it("shows each button's refusal in one sentence", async () => {
    await bridge.call("clear_keep_awake");
    const stored = await payloadWith({});
    const shown = BUTTONS.map(([id]) => ({ id, label: `The ${id} button` }));
    const failures = Object.fromEntries(BUTTONS.map(([, command, sentence]) => [command, sentence]));
    const { page, close } = await open("overlay=1", {
      answers: { get_overlay_actions: { ...stored, shown } },
      failures,
      events: [["overlay-hover", true]],
      width: 320,
      height: 140,
    });
    try {
      const tip = page.locator(".ip-tip");
      for (const [id, command, sentence] of BUTTONS) {
        await page.locator(`.ip-btn[data-action="${id}"]`).click();
        await until(async () => (await tip.textContent()) === sentence, `${command}'s refusal in the tip`);
      }
    } finally {
      await close();
    }
  });
});

describe("Settings → Floating icon", () => {
  it("shows both cards, keeps a size change and switches a button off", async () => {
    const { page, invoked, errors, close } = await open("", { width: 1100, height: 1400 });
    try {
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
      await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Floating icon" }).click();
      await page.getByRole("heading", { name: "Floating icon look" }).waitFor();
      await page.getByRole("heading", { name: "Floating icon buttons" }).waitFor();
      assert.equal(await page.getByRole("group", { name: "Floating icon look" }).getByRole("button").count(), 4);
      assert.equal(await page.getByRole("switch", { name: "Dictate on the floating icon" }).isDisabled(), true);

      await page.getByRole("slider", { name: "Idle icon size" }).fill("0.6");
      await page.getByText("Smaller than 70% is harder to see and to click.").waitFor();
      for (let waited = 0; !invoked.some((c) => c.name === "set_overlay_scale") && waited < 3000; waited += 50) {
        await page.waitForTimeout(50);
      }
      assert.deepEqual(invoked.filter((c) => c.name === "set_overlay_scale").map((c) => c.args), [{ scale: 0.6 }]);

      await page.getByRole("switch", { name: "Scratchpad on the floating icon" }).click();
      await page.waitForFunction(
        () => document.querySelector('[role="switch"][aria-label="Scratchpad on the floating icon"]')?.getAttribute("aria-checked") === "false",
      );
      await page.getByRole("button", { name: "Put them back the way they were" }).waitFor();
      await page.screenshot({ path: screenshotPath("settings-floating-icon"), fullPage: true });

      // What was stored comes back on a fresh read.
      const stored = await payloadWith({});
      assert.equal(stored.scale, 0.6);
      assert.equal(stored.catalogue.find((e) => e.id === "scratchpad").on, false);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("the card window page", () => {
  it("shows a note card and reports its size for its token", async () => {
    const { page, invoked, errors, close } = await open("notepopup=1", {
      events: [["no-target-result", { text: "Pick up the parcel before six.", token: 9 }]],
      width: 420,
      height: 220,
    });
    try {
      await page.getByRole("dialog", { name: "No text field selected" }).waitFor();
      for (let waited = 0; !invoked.some((c) => c.name === "card_ready") && waited < 3000; waited += 50) {
        await page.waitForTimeout(50);
      }
      const report = invoked.find((c) => c.name === "card_ready")?.args;
      assert.equal(report?.token, 9);
      assert.ok(report.width >= 300 && report.height > 40, JSON.stringify(report));
      assert.equal(report.inset, 0);
      await page.screenshot({ path: screenshotPath("card-note") });
      await page.keyboard.press("Escape");
      for (let waited = 0; !invoked.some((c) => c.name === "dismiss_note_popup") && waited < 3000; waited += 50) {
        await page.waitForTimeout(50);
      }
      assert.ok(invoked.some((c) => c.name === "dismiss_note_popup"));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
