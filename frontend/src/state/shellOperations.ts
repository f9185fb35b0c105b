// The two window-shell operations the main window uses besides commands and events: setting the window's theme
// (so its title bar matches) and opening an address in the system's browser. The desktop shell offers them on
// the object it injects; in the bridge shell there is no window to theme, and the browser opens addresses itself.
// Only http, https, mailto and tel addresses are opened; anything else is refused quietly. The file dialogs are the
// shell's own operations too.
import { invoke } from "../transport";

interface ShellOperations {
  setTheme?(theme: "light" | "dark" | null): Promise<unknown> | unknown;
  openUrl?(url: string): Promise<unknown> | unknown;
}

function shell(): ShellOperations | undefined {
  return window.__voxmereShell as ShellOperations | undefined;
}

const OPENABLE = /^(https?:|mailto:|tel:)/i;

/** Tells the shell the window's theme; null follows the system. Failures are ignored. */
export function setWindowTheme(theme: "light" | "dark" | null): void {
  try {
    Promise.resolve(shell()?.setTheme?.(theme)).catch(() => {});
  } catch {
    // The shell could not take the theme: the title bar keeps its look.
  }
}

/** Opens an address in the system's browser; resolves false when nothing was opened. */
export async function openUrl(url: string): Promise<boolean> {
  if (!OPENABLE.test(url.trim())) return false;
  const desktop = shell();
  try {
    if (desktop?.openUrl) {
      await desktop.openUrl(url);
      return true;
    }
    return window.open(url, "_blank", "noopener,noreferrer") !== null;
  } catch {
    return false;
  }
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

type PluginInvoke = (name: string, args: unknown) => Promise<unknown>;

/** The shell's Save dialog: the chosen path, or null when the person cancelled or no dialog could open. */
export async function chooseSavePath(options: { title?: string; defaultPath?: string; filters?: DialogFilter[] }) {
  try {
    const chosen = await (invoke as unknown as PluginInvoke)("plugin:dialog|save", options);
    return typeof chosen === "string" ? chosen : null;
  } catch {
    return null;
  }
}

/** The shell's Open dialog for one file: its path, or null when the person cancelled. A failure rejects with its sentence. */
export async function chooseOpenFile(filters: DialogFilter[]): Promise<string | null> {
  const chosen = await (invoke as unknown as PluginInvoke)("plugin:dialog|open", { multiple: false, directory: false, filters });
  return typeof chosen === "string" ? chosen : null;
}

/** The calling window's outer position in physical pixels; null where there is no window (the bridge shell). */
export async function readWindowPosition(): Promise<{ x: number; y: number } | null> {
  try {
    const at = (await (invoke as unknown as PluginInvoke)("plugin:window|outer_position", {})) as { x?: unknown; y?: unknown };
    return typeof at?.x === "number" && typeof at?.y === "number" ? { x: at.x, y: at.y } : null;
  } catch {
    return null;
  }
}

/** Moves the calling window (physical pixels); failures are ignored. */
export function moveWindow(at: { x: number; y: number }): void {
  (invoke as unknown as PluginInvoke)("plugin:window|set_position", at).catch(() => {});
}
