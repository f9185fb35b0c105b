// The page as the bridge shell serves it, in headless chromium: the main window under the content-security
// policy, the transport against the real backend, and the window kinds.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { setUp, transportScript } from "./harness.mjs";

let bridge;
let browser;
let stop;

before(async () => ({ bridge, browser, stop } = await setUp()));

after(async () => {
  const code = await stop?.();
  assert.equal(code, 0, `the bridge did not stop cleanly on SIGTERM\n${bridge?.stderr()}`);
});

/** Its own opener: the answer to get_platform is watched from before the first load. */
async function openPage(query = "", { colorScheme = "light", init } = {}) {
  const context = await browser.newContext({ colorScheme });
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  const errors = [];
  const invoked = [];
  page.on("pageerror", (error) => errors.push(error));
  page.on("request", (r) => r.url().includes("/invoke/") && invoked.push(r.url()));
  page.on("response", async (r) => {
    if (r.url().endsWith("/invoke/get_platform")) page.vxPlatform = await r.json().catch(() => null);
  });
  const separator = query ? "&" : "";
  const response = await page.goto(`${bridge.url}/?token=${bridge.token}${separator}${query}`);
  return { page, response, errors, invoked, close: () => context.close() };
}

/** Waits for the main window's frame and answers what get_platform gave the page. */
async function shownPlatform(page) {
  await page.locator('nav[aria-label="Pages"]').waitFor();
  for (let waited = 0; page.vxPlatform === undefined && waited < 5000; waited += 50) await page.waitForTimeout(50);
  return page.vxPlatform;
}

describe("the main window", () => {
  it("loads under the policy and shows the platform that get_platform answers", async () => {
    const { page, response, errors, close } = await openPage();
    try {
      const policy = response.headers()["content-security-policy"];
      assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/=]+' 'sha256-[A-Za-z0-9+/=]+';/);
      assert.match(policy, new RegExp(`connect-src ipc: http://ipc.localhost ${bridge.url};`));
      assert.equal(await shownPlatform(page), "macos");
      assert.equal(await page.getAttribute("html", "data-platform"), "mac");
      assert.equal(await page.getAttribute("html", "data-theme"), "light");
      assert.equal(await page.title(), "Voxmere");
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).fontFamily.length > 0), true);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("takes the token out of the address and keeps it for a reload", async () => {
    const { page, close } = await openPage();
    try {
      await shownPlatform(page);
      assert.ok(!page.url().includes("token="), page.url());
      await page.reload();
      assert.equal(await shownPlatform(page), "macos");
    } finally {
      await close();
    }
  });

  it("blocks an inline script and reports it, while an inline style applies", async () => {
    const { page, close } = await openPage();
    try {
      await shownPlatform(page);
      const report = page.waitForRequest((r) => r.url().endsWith("/invoke/log_csp_violation"));
      const styled = await page.evaluate(() => {
        const script = document.createElement("script");
        script.textContent = "window.__inlineRan = true;";
        document.body.append(script);
        const box = document.createElement("div");
        box.setAttribute("style", "color: rgb(1, 2, 3); width: 123px");
        document.body.append(box);
        const style = getComputedStyle(box);
        return { color: style.color, width: style.width };
      });
      assert.deepEqual(styled, { color: "rgb(1, 2, 3)", width: "123px" });
      const request = await report;
      assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
      const args = request.postDataJSON();
      assert.equal(args.directive, "script-src-elem");
      assert.equal(args.blocked, "inline");
      assert.equal(typeof args.source, "string");
      assert.equal(request.headers()["x-voxmere-window"], "main");
    } finally {
      await close();
    }
  });

  it("follows the system's light or dark setting when no theme is stored", async () => {
    const { page, close } = await openPage("", { colorScheme: "dark" });
    try {
      await shownPlatform(page);
      assert.equal(await page.getAttribute("html", "data-theme"), "dark");
      await page.emulateMedia({ colorScheme: "light" });
      await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
      await page.evaluate(() => localStorage.setItem("vx-theme", "dark"));
      await page.reload();
      assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    } finally {
      await close();
    }
  });
});

describe("the transport over the bridge", () => {
  it("answers with JSON and rejects a failing command with the backend's sentence", async () => {
    const { page, close } = await openPage();
    try {
      await shownPlatform(page);
      await page.evaluate(`${await transportScript()}\nwindow.vxTransport = vxTransport;`);
      const outcome = (call) =>
        page.evaluate(
          ([name, args]) =>
            window.vxTransport.invoke(name, args).then(
              (value) => ({ value }),
              (reason) => ({ reason: typeof reason === "string" ? reason : `not a string: ${reason}` }),
            ),
          call,
        );
      assert.deepEqual(await outcome(["get_platform"]), { value: "macos" });
      assert.deepEqual(await outcome(["no_such_command"]), { reason: "Command no_such_command not found" });
      assert.deepEqual(await outcome(["log_csp_violation", { directive: "a", blocked: "b", source: "c" }]), {
        value: null,
      });
      const direct = await fetch(`${bridge.url}/invoke/copy_text_to_clipboard`, {
        method: "POST",
        headers: { Authorization: `Bearer ${bridge.token}` },
        body: "{}",
      }).then((r) => r.json());
      assert.deepEqual(await outcome(["copy_text_to_clipboard", {}]), { reason: direct.error });
    } finally {
      await close();
    }
  });
});

describe("the transport's events over the bridge", () => {
  it("shares one authorised event stream among all listeners", async () => {
    const { page, close } = await openPage();
    try {
      await shownPlatform(page);
      const streams = [];
      page.on("response", (r) => r.url().includes("/events") && streams.push([r.url(), r.status()]));
      const firstStream = page.waitForResponse((r) => r.url().includes("/events"));
      await page.evaluate(`${await transportScript()}\nwindow.vxTransport = vxTransport;`);
      const subscribed = await page.evaluate(async () => {
        const first = await window.vxTransport.listen("first-event", () => {});
        const second = await window.vxTransport.listen("second-event", () => {});
        first();
        const third = await window.vxTransport.listen("third-event", () => {});
        return [first, second, third].every((unlisten) => typeof unlisten === "function");
      });
      assert.equal(subscribed, true);
      await firstStream;
      await page.waitForTimeout(300);
      assert.deepEqual(streams, [[`${bridge.url}/events?token=${bridge.token}`, 200]]);
    } finally {
      await close();
    }
  });
});

describe("window kinds", () => {
  for (const [query, kind] of [
    ["overlay=1", "overlay"],
    ["overlay=1&palette=1", "palette"],
    ["notepopup=1&overlay=true", "notepopup"],
    ["taskadd=1", "taskadd"],
  ]) {
    it(`?${query} mounts the ${kind} view without a theme`, async () => {
      const { page, close } = await openPage(query, { colorScheme: "dark" });
      try {
        await page.locator(`[data-window="${kind}"]`).waitFor({ state: "attached" });
        assert.equal(await page.getAttribute("html", "data-theme"), null);
        assert.equal(await page.getAttribute("html", "data-platform"), "mac");
      } finally {
        await close();
      }
    });
  }
});

describe("the desktop channel", () => {
  it("goes through the injected shell when there is one", async () => {
    const init = () => {
      window.__calls = [];
      window.__voxmereShell = {
        invoke: async (name, args) => {
          window.__calls.push([name, args]);
          return name === "get_platform" ? "from the shell" : null;
        },
        listen: async () => () => {},
      };
    };
    const { page, invoked, close } = await openPage("", { init });
    try {
      await shownPlatform(page);
      const names = await page.evaluate(() => window.__calls.map(([name]) => name));
      assert.ok(names.includes("get_platform") && names.includes("setup_needed"), names.join(", "));
      assert.deepEqual(invoked, []);
    } finally {
      await close();
    }
  });
});
