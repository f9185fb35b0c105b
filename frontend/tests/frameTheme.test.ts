// The theme rule as the General section and the entry use it, and the address opener's scope.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chooseTheme, startTheme } from "../src/theme";
import { openUrl } from "../src/state/shellOperations";

let systemDark = false;
let schemeListeners: (() => void)[] = [];
let shellThemes: unknown[];
let opened: string[];

beforeEach(() => {
  systemDark = false;
  schemeListeners = [];
  shellThemes = [];
  opened = [];
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  window.matchMedia = ((query: string) => ({
    get matches() {
      return query.includes("dark") && systemDark;
    },
    addEventListener: (_: string, listener: () => void) => schemeListeners.push(listener),
  })) as unknown as typeof window.matchMedia;
  window.__voxmereShell = {
    invoke: async () => null,
    listen: async () => () => {},
    setTheme: async (theme: unknown) => void shellThemes.push(theme),
    openUrl: async (url: string) => void opened.push(url),
  } as unknown as typeof window.__voxmereShell;
});

afterEach(() => {
  delete window.__voxmereShell;
  vi.restoreAllMocks();
});

const theme = () => document.documentElement.getAttribute("data-theme");

function switchSystem(dark: boolean) {
  systemDark = dark;
  schemeListeners.forEach((listener) => listener());
}

describe("theme rule", () => {
  it("follows the system while no choice is stored, and stops following once one is", () => {
    startTheme();
    expect(theme()).toBe("light");
    switchSystem(true);
    expect(theme()).toBe("dark");
    chooseTheme("light");
    expect(localStorage.getItem("vx-theme")).toBe("light");
    switchSystem(false);
    switchSystem(true);
    expect(theme()).toBe("light");
    chooseTheme("system");
    expect(localStorage.getItem("vx-theme")).toBeNull();
    expect(theme()).toBe("dark");
    expect(shellThemes).toEqual([null, null, "light", null]);
  });

  it("still applies when storage refuses the choice", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    chooseTheme("dark");
    expect(theme()).toBe("dark");
  });
});

describe("opening addresses", () => {
  it.each([
    ["https://voxmere.example/eula", true],
    ["mailto:help@voxmere.example", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["/eula", false],
  ])("%s → opened %s", async (url, expected) => {
    expect(await openUrl(url)).toBe(expected);
    expect(opened).toEqual(expected ? [url] : []);
  });
});
