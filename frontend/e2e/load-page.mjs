// Loads the app's page once, as a person's browser does, for the backend's flood checks: Debian's chromium opens
// the address given (the bridge's, with its token) and waits until the app has drawn its first screen.
//
//   third_party/node-choice/node frontend/e2e/load-page.mjs URL [LIMIT_MS]
//
// Prints "[page] loaded in N ms" and exits 0 when the screen was drawn with every file of the page; otherwise
// prints what failed (the page's own answer, a file that did not arrive, a screen never drawn) and exits 1.
import { launchChromium } from "./harness.mjs";

const [url, limitText = "20000"] = process.argv.slice(2);
const limit = Number(limitText);
const started = Date.now();
const failed = [];
let failure = "";
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  // The event stream is cut when the browser closes; every other request of the page must arrive.
  page.on("requestfailed", (request) => {
    if (!new URL(request.url()).pathname.startsWith("/events"))
      failed.push(`${request.url()}: ${request.failure()?.errorText}`);
  });
  const response = await page.goto(url, { waitUntil: "load", timeout: limit });
  if (!response?.ok()) {
    failure = `the page answered ${response?.status()}`;
  } else {
    const left = Math.max(1, limit - (Date.now() - started));
    await page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0, null, { timeout: left });
  }
} catch (error) {
  failure = error.message.split("\n")[0];
} finally {
  await browser.close();
}
if (failed.length) failure = `${failure ? failure + "; " : ""}${failed.length} files failed: ${failed.join(", ")}`;
if (failure) {
  console.log(`[page] not loaded after ${Date.now() - started} ms: ${failure}`);
  process.exit(1);
}
console.log(`[page] loaded in ${Date.now() - started} ms`);
