// Lists the commands the app's windows send as they load and as they gain focus again, for the backend's check
// that no call waits behind another's work: every page of the main window, opened from its sidebar with every
// group unfolded, and each small window. Debian's chromium opens them against the bridge given.
//
//   node e2e/page-calls.mjs URL TOKEN
//
// Prints one line per distinct call, "[call] NAME ARGS" (ARGS the JSON the page sent), and exits 0; exits 1 with
// what failed when a window could not be opened.
import { launchChromium, openWindow } from "./harness.mjs";

const [url, token] = process.argv.slice(2);
const bridge = { url, token };
const SMALL_WINDOWS = ["palette=1", "taskadd=1", "notepopup=1", "overlay=1"];
const SETTLE_MS = 1500;

const calls = new Map();
function note(invoked) {
  for (const { name, args } of invoked) calls.set(`${name} ${JSON.stringify(args ?? {})}`, true);
}

// Focus and visibility come back as when the person returns to the window.
async function regainFocus(page) {
  await page.evaluate(() => {
    document.dispatchEvent(new Event("visibilitychange"));
    window.dispatchEvent(new Event("focus"));
  });
  await page.waitForTimeout(SETTLE_MS);
}

const browser = await launchChromium();
let failure = "";
try {
  const main = await openWindow(browser, bridge, "", { storage: { "vx-nav-closed": "[]" } });
  await main.page.waitForTimeout(SETTLE_MS);
  const items = main.page.locator(".nav-item");
  for (let i = 0, n = await items.count(); i < n; ++i) {
    await items.nth(i).click();
    await main.page.waitForTimeout(SETTLE_MS);
    await regainFocus(main.page);
  }
  note(main.invoked);
  await main.close();
  for (const query of SMALL_WINDOWS) {
    const small = await openWindow(browser, bridge, query);
    await small.page.waitForTimeout(SETTLE_MS);
    await regainFocus(small.page);
    note(small.invoked);
    await small.close();
  }
} catch (error) {
  failure = error.message.split("\n")[0];
} finally {
  await browser.close();
}
if (failure) {
  console.log(`[call] none: ${failure}`);
  process.exit(1);
}
for (const call of calls.keys()) console.log(`[call] ${call}`);
