// The history's pages in headless chromium against the real bridge shell, on a prepared data folder: History
// (search as typed, origin, dates, a scrubbed placeholder, the pager, playback, the focus after a delete, the banner
// at 600 px), the Dictate page's pieces, the
// Scratchpad (autosave status, two-press delete), the import card with a peer's history in the data home, and
// Insights with figures and empty. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openWindow, python, screenshotPath, setUp, startBridge, tempFolder, until } from "./harness.mjs";

// The history of a person who has dictated for a while: 44 rows over the last days (every fifth with a real WAV
// recording), one scrubbed, one made from an audio file, one imported from another app; and, in the data home,
// another app's history to bring across.
const PREPARE = String.raw`
import io, math, os, sqlite3, struct, sys, wave, datetime
data, share = sys.argv[1], sys.argv[2]
def wav():
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 8.0))) for i in range(16000)))
    return out.getvalue()
def stamp(t):
    return t.strftime("%Y-%m-%d %H:%M:%S.") + "%03d +00:00" % (t.microsecond // 1000)
now = datetime.datetime.utcnow()
db = sqlite3.connect(os.path.join(data, "voxmere-history.sqlite"))
db.execute("CREATE TABLE History (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, asrText TEXT, formattedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB, importedFrom TEXT, deletedAt TEXT)")
fruit = ["apple", "banana", "cherry", "damson"]
for i in range(44):
    t = now - datetime.timedelta(minutes=30 * i + 1)
    said = "note about %s number %d" % (fruit[i % 4], i)
    db.execute("INSERT INTO History(timestamp, asrText, formattedText, app, numWords, duration, audio) VALUES (?,?,?,?,?,?,?)",
               (stamp(t), "um " + said, said.capitalize() + ".", "com.apple.mail" if i % 3 == 0 else None, 5, 1.0, wav() if i % 5 == 0 else None))
db.execute("INSERT INTO History(timestamp, asrText, formattedText, numWords, duration, importedFrom) VALUES (?,?,?,?,?,?)",
           (stamp(now - datetime.timedelta(days=3)), "meeting memo from a file", "Meeting memo from a file.", 5, 12.0, "memo.m4a"))
db.execute("INSERT INTO History(timestamp, numWords, duration, deletedAt) VALUES (?,?,?,?)",
           (stamp(now - datetime.timedelta(minutes=5)), 4, 2.0, stamp(now)))
db.commit()
os.makedirs(os.path.join(data, "archive"))
arch = sqlite3.connect(os.path.join(data, "archive", "imported-history.sqlite"))
arch.execute("CREATE TABLE History (transcriptEntityId TEXT NOT NULL PRIMARY KEY, timestamp TEXT NOT NULL, asrText TEXT, formattedText TEXT, editedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB, deletedAt TEXT, sourceApp TEXT, sourceRowId TEXT, hasAudio INTEGER NOT NULL DEFAULT 0)")
arch.execute("INSERT INTO History VALUES ('wispr-1', ?, 'old banana thought', 'Old banana thought.', NULL, 'Slack', 3, 2.0, NULL, NULL, 'wispr', '1', 0)",
             (stamp(now - datetime.timedelta(days=10)),))
arch.commit()
os.makedirs(os.path.join(share, "com.pais.handy"))
handy = sqlite3.connect(os.path.join(share, "com.pais.handy", "history.db"))
handy.execute("CREATE TABLE transcription_history (id INTEGER PRIMARY KEY, timestamp INTEGER, transcription_text TEXT, post_processed_text TEXT)")
for i in range(3):
    handy.execute("INSERT INTO transcription_history VALUES (?, ?, ?, NULL)", (i + 1, 1709300000 + i * 86400, "handy words %d" % i))
handy.commit()
`;

function prepare() {
  const dataDir = tempFolder("voxmere-e2e-history-");
  const share = tempFolder("voxmere-e2e-share-");
  const made = spawnSync(python, ["-c", PREPARE, dataDir, share], { encoding: "utf8" });
  assert.equal(made.status, 0, made.stderr);
  return { dataDir, share };
}

let browser;
let bridge;
let stop;
let share;

before(async () => {
  const prepared = prepare();
  share = prepared.share;
  ({ bridge, browser, stop } = await setUp({ dataDir: prepared.dataDir, env: { XDG_DATA_HOME: share } }));
});

after(async () => {
  await stop?.();
  if (share) rmSync(share, { recursive: true, force: true });
});

async function openMain(target = bridge) {
  const window = await openWindow(browser, target, "", { width: 1100, height: 800 });
  await window.page.locator('nav[aria-label="Pages"]').waitFor();
  return window;
}

const go = (page, label) =>
  page.locator('nav[aria-label="Pages"]').getByRole("button", { name: label, exact: true }).click();
const shown = (page) => page.locator(".page-keep:not([hidden])");

async function shot(page, name) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([...document.images].map((image) => image.decode().catch(() => {})));
  });
  await page.screenshot({ path: screenshotPath(name), fullPage: false });
}

/**
 * The lowest contrast between the heading's text colours and the picture behind it (relative luminance, as the
 * accessibility guidelines count it): the text is hidden, the box of its words photographed with the picture and its
 * shade, and the lightest pixel in it taken, so no part of the heading stands on anything lighter.
 */
async function headingContrast(page, heading) {
  await page.evaluate(() => Promise.all([...document.images].map((image) => image.decode().catch(() => {}))));
  // The box of the words themselves: the heading's own box spans the whole picture.
  const box = await heading.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const { x, y, width, height } = range.getBoundingClientRect();
    return { x, y, width, height };
  });
  // Each colour with the opacity it is drawn at (its own and its ancestors'), which lets the picture through.
  const colours = await heading.evaluate((el) =>
    [el, ...el.querySelectorAll("*")].map((e) => {
      let alpha = 1;
      for (let at = e; at; at = at.parentElement) alpha *= Number(getComputedStyle(at).opacity);
      return { colour: getComputedStyle(e).color, alpha };
    }),
  );
  const over = heading.locator("xpath=ancestor::*[contains(@class, 'k-figure-over')]");
  await over.evaluate((el) => (el.style.visibility = "hidden"));
  const png = await page.screenshot({ clip: box });
  await over.evaluate((el) => (el.style.visibility = ""));
  return page.evaluate(
    async ({ data, colours }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const px = context.getImageData(0, 0, image.width, image.height).data;
      const linear = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      const luminance = (r, g, b) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
      let lightest = 0;
      for (let i = 0; i < px.length; i += 4) lightest = Math.max(lightest, luminance(px[i], px[i + 1], px[i + 2]));
      // Against the lightest and the darkest pixel behind the words, the text blended over each at its opacity.
      let darkest = [255, 255, 255], darkestL = 1, lightestPx = [0, 0, 0];
      for (let i = 0; i < px.length; i += 4) {
        const l = luminance(px[i], px[i + 1], px[i + 2]);
        if (l >= lightest) lightestPx = [px[i], px[i + 1], px[i + 2]];
        if (l < darkestL) [darkestL, darkest] = [l, [px[i], px[i + 1], px[i + 2]]];
      }
      const ratio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      return Math.min(
        ...colours.flatMap(({ colour, alpha }) => {
          const rgb = colour.match(/[\d.]+/g).slice(0, 3).map(Number);
          return [lightestPx, darkest].map((under) => {
            const drawn = rgb.map((c, k) => alpha * c + (1 - alpha) * under[k]);
            return ratio(luminance(...drawn), luminance(...under));
          });
        }),
      );
    },
    { data: png.toString("base64"), colours },
  );
}

/** History at `width` with the Assistant in the cloud, once its banner names where the chats go. */
async function cloudBanner(width) {
  const window = await openWindow(browser, bridge, "", {
    width,
    height: 800,
    answers: { get_assistant_enabled: true, get_assistant_engine: "cloud:xai" },
  });
  await go(window.page, "History");
  const banner = shown(window.page).locator(".history-banner");
  await banner.locator(".k-figure-sub", { hasText: "your tasks go to" }).waitFor();
  return { window, banner };
}

describe("History page", () => {
  it("wraps every line of its banner inside the banner at 600 px, with the Assistant in the cloud", async () => {
    const { window, banner } = await cloudBanner(600);
    try {
      const cut = await banner.evaluate((figure) => {
        const edge = figure.getBoundingClientRect().right;
        return [...figure.querySelectorAll(".k-figure-over > *")]
          .filter((line) => line.getBoundingClientRect().right > edge + 0.5 || line.scrollWidth > line.clientWidth)
          .map((line) => line.textContent);
      });
      await shot(window.page, "history-banner-600.png");
      assert.deepEqual(cut, []);
    } finally {
      await window.close();
    }
  });

  // The line that names where the chats go runs widest, to the banner's pale side: at both widths each of the
  // banner's lines stands on nothing lighter than 4.5:1 allows.
  for (const width of [600, 900])
    it(`keeps every line of its banner readable at ${width} px, with the Assistant in the cloud (at least 4.5:1)`, async () => {
      const { window, banner } = await cloudBanner(width);
      try {
        for (const line of [".k-figure-eyebrow", ".k-figure-line", ".k-figure-sub"]) {
          const contrast = await headingContrast(window.page, banner.locator(line));
          assert.ok(contrast >= 4.5, `${line} has a contrast of ${contrast.toFixed(2)}:1 at ${width} px`);
        }
        await shot(window.page, `history-banner-contrast-${width}.png`);
      } finally {
        await window.close();
      }
    });

  it("keeps the heading over its picture readable, with dictations and without (at least 4.5:1)", async () => {
    const { page, errors, close } = await openMain();
    try {
      await go(page, "History");
      const heading = shown(page).locator(".history-banner .k-figure-line");
      await heading.waitFor();
      const contrast = await headingContrast(page, heading);
      assert.ok(contrast >= 4.5, `the banner's heading has a contrast of ${contrast.toFixed(2)}:1`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
    const empty = await startBridge();
    const hero = await openMain(empty);
    try {
      await go(hero.page, "History");
      const heading = shown(hero.page).locator(".k-empty-figure .k-figure-line");
      await heading.waitFor();
      const contrast = await headingContrast(hero.page, heading);
      assert.ok(contrast >= 4.5, `the empty history's heading has a contrast of ${contrast.toFixed(2)}:1`);
      await shot(hero.page, "history-empty.png");
      assert.deepEqual(hero.errors, []);
    } finally {
      await hero.close();
      await empty.stop();
    }
  });

  it("searches as typed, filters by origin and date, shows placeholders, pages and plays", async () => {
    const { page, errors, invoked, close } = await openMain();
    try {
      await go(page, "History");
      const view = shown(page);
      await view.getByText("Transcript and recording deleted").waitFor();
      await view.getByText("Page 1 of 2").waitFor();
      assert.equal(await view.locator(".history-row").count(), 40);
      await view.getByText("Your history stays on this").waitFor();
      await shot(page, "history.png");

      await view.getByRole("button", { name: "Next" }).click();
      await view.getByText("Page 2 of 2").waitFor();
      await view.getByText("Old banana thought.").waitFor();
      assert.equal(await view.locator(".history-row").count(), 7);

      // Search as typed: one load after the last keystroke; the scrubbed row is listed for every search.
      const before = invoked.filter((c) => c.name === "get_history").length;
      await view.getByLabel("Search your history").pressSequentially("banana", { delay: 30 });
      await view.getByText(/Page 1 of 1 · 13 matches/).waitFor();
      await view.locator(".history-scrubbed").waitFor(); // the page's answer may come after the count's
      assert.equal(await view.locator(".history-row").count(), 13);
      const loads = invoked.filter((c) => c.name === "get_history").slice(before);
      assert.deepEqual(loads.map((c) => c.args.search), ["banana"]);
      await shot(page, "history-search.png");

      await view.getByLabel("Search your history").fill("");
      await view.getByRole("radio", { name: "Imported" }).or(view.getByRole("button", { name: "Imported" })).first().click();
      await view.getByText("Meeting memo from a file.").waitFor();
      assert.equal(await view.locator(".history-row").count(), 1);
      await view.getByText("from a file", { exact: true }).waitFor();

      await view.getByRole("radio", { name: "All" }).or(view.getByRole("button", { name: "All", exact: true })).first().click();
      await view.getByLabel("When it was said").selectOption("custom");
      const today = new Date();
      const pad = (n) => String(n).padStart(2, "0");
      const old = new Date(today.getTime() - 10 * 86400000);
      const day = `${old.getFullYear()}-${pad(old.getMonth() + 1)}-${pad(old.getDate())}`;
      await view.getByLabel("From", { exact: true }).fill(day);
      await view.getByLabel("To", { exact: true }).fill(day);
      await view.getByLabel("To", { exact: true }).press("Enter");
      await view.getByText("Old banana thought.").waitFor();
      await view.getByText(/· 1 match$/).waitFor();
      await view.getByRole("button", { name: "Clear dates" }).click();
      await view.getByText("Page 1 of 2").waitFor();

      // Playback of a real recording.
      const play = view.getByRole("button", { name: "Play recording", exact: true }).first();
      await play.click();
      await view.getByRole("button", { name: "Stop", exact: true }).first().waitFor();
      assert.ok(invoked.some((c) => c.name === "get_audio"));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("gives the focus to the next dictation after a delete from the keyboard", async () => {
    const { page, errors, close } = await openMain();
    try {
      await go(page, "History");
      const view = shown(page);
      const row = (text) => view.locator(".history-row", { hasText: text });
      await row("Note about damson number 3.").getByRole("button", { name: "Delete this transcript", exact: true }).press("Enter");
      await page.getByRole("alertdialog").getByRole("button", { name: "Delete", exact: true }).click();
      const next = row("Note about apple number 4.").locator(".k-row-main");
      await until(() => next.evaluate((el) => el === document.activeElement), "the focus on the next dictation");
      assert.equal(await view.getByText("Note about damson number 3.").count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows today's totals and the last dictation on the Dictate page", async () => {
    const { page, errors, close } = await openMain();
    try {
      const view = page.locator(".page");
      await view.getByText(/dictations? · \d+ words today/).waitFor();
      await view.getByText("Last dictation").waitFor();
      await view.getByText("Note about apple number 0.").waitFor();
      await view.getByText(/typed into Mail/).waitFor();
      await shot(page, "dictate-history.png");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("Scratchpad", () => {
  it("saves as the person types and deletes on the second press", async () => {
    const { page, errors, invoked, close } = await openMain();
    try {
      await go(page, "Scratchpad");
      const view = shown(page);
      await view.getByText("out loud.").waitFor();
      await view.getByRole("button", { name: "New note" }).click();
      const editor = view.getByLabel("Note", { exact: true });
      await editor.waitFor();
      await editor.pressSequentially("Buy oat milk and call the plumber", { delay: 20 });
      await view.getByText("Saving…").waitFor();
      await view.getByText("Saved").waitFor();
      assert.equal(invoked.filter((c) => c.name === "update_note").length, 1);
      await view.locator(".scratch-row").getByText("Buy oat milk and call the plumber").waitFor();
      await shot(page, "scratchpad.png");

      await view.locator(".scratch-editor").getByRole("button", { name: "Delete" }).click();
      await view.getByText("Delete this note?").first().waitFor();
      await shot(page, "scratchpad-delete.png");
      await view.locator(".scratch-confirm").first().getByRole("button", { name: "Delete" }).click();
      await page.locator(".k-toast", { hasText: "Note deleted" }).waitFor();
      await view.getByText("out loud.").waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("Import card", () => {
  it("lists the peer's history in the data home and imports it", async () => {
    const { page, errors, close } = await openMain();
    try {
      await go(page, "Import");
      const view = shown(page);
      const row = view.locator(".himport-row", { hasText: "Handy" });
      await row.waitFor();
      await row.getByText("3 dictations").waitFor();
      await shot(page, "import-card.png");
      await row.getByRole("button", { name: "Import" }).click();
      await row.getByText(/3 dictations added from Handy, mixed into your History by date\./).waitFor();
      await row.getByText("Nothing new to import").waitFor();
      await row.getByText("3 already imported").waitFor();
      await shot(page, "import-card-done.png");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("Insights page", () => {
  it("shows the figures of the history", async () => {
    const { page, errors, close } = await openMain();
    try {
      await go(page, "Insights");
      const view = shown(page);
      await view.locator(".insights-tile").first().locator(".insights-tile-number").waitFor();
      assert.equal(await view.locator(".insights-tile-label").first().textContent(), "dictations");
      await view.getByText("Storage on this PC").waitFor();
      await view.getByText("Where you dictate").waitFor();
      await view.getByText("Mail").first().waitFor();
      await view.getByLabel("Keep recordings for").waitFor();
      await shot(page, "insights.png");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows only the empty state when nothing was dictated", async () => {
    const empty = await startBridge();
    const { page, errors, close } = await openMain(empty);
    try {
      await go(page, "Insights");
      const view = shown(page);
      await view.getByText("Nothing to count").waitFor();
      assert.equal(await view.locator(".insights-tile").count(), 0);
      await shot(page, "insights-empty.png");
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await empty.stop();
    }
  });
});
