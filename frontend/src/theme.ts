// The main window's theme: the stored choice under "vx-theme" ("light", "dark", anything else follows the system),
// written to the root element's data-theme. The pre-paint script public/theme-init.js applies the same rule
// before the bundle loads.
export type ThemeChoice = "light" | "dark" | "system";

const THEME_KEY = "vx-theme";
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
}

/** Applies the theme once and follows the system's light or dark setting from then on. */
export function startTheme(): void {
  applyTheme();
  if (typeof window.matchMedia !== "function") return;
  window.matchMedia(DARK_QUERY).addEventListener("change", () => applyTheme());
}
