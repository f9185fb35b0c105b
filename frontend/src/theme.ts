// The main window's theme: the stored choice under "vx-theme" ("light", "dark"; no key, or anything else, follows
// the system), written to the root element's data-theme and told to the window shell. The pre-paint script
// public/theme-init.js applies the same rule before the bundle loads.
import { setWindowTheme } from "./state/shellOperations";

export type ThemeChoice = "light" | "dark" | "system";

export const THEME_KEY = "vx-theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function readThemeChoice(): ThemeChoice {
  try {
    const stored = window.localStorage.getItem(THEME_KEY);
    return stored === "light" || stored === "dark" ? stored : "system";
  } catch {
    return "system";
  }
}

function systemIsDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

export function resolveTheme(choice: ThemeChoice, systemDark: boolean): "light" | "dark" {
  if (choice === "system") return systemDark ? "dark" : "light";
  return choice;
}

export function applyTheme(choice: ThemeChoice = readThemeChoice()): void {
  document.documentElement.setAttribute("data-theme", resolveTheme(choice, systemIsDark()));
  setWindowTheme(choice === "system" ? null : choice);
}

/** The person's choice in Settings: "system" removes the key, the others store it; then it applies. */
export function chooseTheme(choice: ThemeChoice): void {
  try {
    if (choice === "system") window.localStorage.removeItem(THEME_KEY);
    else window.localStorage.setItem(THEME_KEY, choice);
  } catch {
    // Storage refused: the choice holds for this page load.
  }
  applyTheme(choice);
}

/** Applies the theme once and follows the system's light or dark setting while the choice is "system". */
export function startTheme(): void {
  applyTheme();
  if (typeof window.matchMedia !== "function") return;
  window.matchMedia(DARK_QUERY).addEventListener("change", () => {
    if (readThemeChoice() === "system") applyTheme("system");
  });
}
