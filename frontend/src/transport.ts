// The one road from every screen to the backend: `invoke` runs a named command, `listen` subscribes to a named
// event. Two channels carry them:
// - the desktop shell injects `window.__voxmereShell` before the page runs and is used whenever it is there;
// - otherwise the page is served by the bridge shell on loopback: commands are POST /invoke/NAME on the page's
//   own origin and events come from one EventSource on /events that all listeners share (an event sent to one
//   window arrives as "NAME@LABEL" and is taken only by the page of that window). The bridge's per-run
//   token arrives once in the page address (?token=), is kept in sessionStorage for reloads and is taken out of
//   the visible address. A page opened without it gets 401 for every call and says so on screen, once.
// A failed command rejects with the backend's sentence as a plain string, so String(reason) is the text to show.
import { BYTE_ANSWERS, BYTE_BODIES, type CommandArgs, type CommandName } from "./generated/commands";
import { windowKindFromQuery, windowLabelOf } from "./windowKind";

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

interface DesktopShell {
  invoke(name: string, args: unknown, body?: ArrayBuffer): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __voxmereShell?: DesktopShell;
  }
}

/** A command's name with its arguments; the arguments may be left out only when every key is optional. */
export type InvokeCall = {
  [N in CommandName]: {} extends NonNullable<CommandArgs[N]>
    ? [name: N, args?: CommandArgs[N], body?: ArrayBuffer]
    : [name: N, args: CommandArgs[N], body?: ArrayBuffer];
}[CommandName];

const TOKEN_KEY = "vx-bridge-token";
const UNREACHABLE = "Voxmere could not reach its backend.";
const NO_TOKEN =
  "This page cannot reach Voxmere without the bridge's token: open the address the bridge printed when it started.";

export function invoke<T = unknown>(...call: InvokeCall): Promise<T> {
  const [name, args, body] = call;
  const shell = window.__voxmereShell;
  if (shell) return shell.invoke(name, args ?? {}, body) as Promise<T>;
  return bridgeInvoke(name, args, body) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<Unlisten> {
  const shell = window.__voxmereShell;
  if (shell) return shell.listen(event, handler as (e: ShellEvent) => void);
  return bridgeListen(event, handler as (e: ShellEvent) => void);
}

// ---- the bridge channel ----

let bridgeToken: string | null | undefined;

// Take the token out of the visible address as soon as the bundle runs, whether or not this window calls anything.
if (!window.__voxmereShell) token();

/** The bridge token: taken from the address on first use (and removed from it), then from the session. */
function token(): string {
  if (bridgeToken !== undefined) return bridgeToken ?? "";
  const url = new URL(window.location.href);
  const fromAddress = url.searchParams.get("token");
  if (fromAddress) {
    try {
      window.sessionStorage.setItem(TOKEN_KEY, fromAddress);
    } catch {
      // Session storage blocked: the token lasts until the page reloads.
    }
    url.searchParams.delete("token");
    window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
    bridgeToken = fromAddress;
  } else {
    try {
      bridgeToken = window.sessionStorage.getItem(TOKEN_KEY);
    } catch {
      bridgeToken = null;
    }
  }
  return bridgeToken ?? "";
}

function windowLabel(): string {
  const query = new URLSearchParams(window.location.search);
  return query.get("window") || windowLabelOf(windowKindFromQuery(window.location.search));
}

async function bridgeInvoke(name: string, args: unknown, body?: ArrayBuffer): Promise<unknown> {
  const headers: Record<string, string> = {
    Authorization: `Bearer ${token()}`,
    "X-Voxmere-Window": windowLabel(),
  };
  const bytes = body ?? (BYTE_BODIES.has(name) ? new ArrayBuffer(0) : undefined);
  headers["Content-Type"] = bytes ? "application/octet-stream" : "application/json";
  let response: Response;
  try {
    response = await fetch(`/invoke/${encodeURIComponent(name)}`, {
      method: "POST",
      headers,
      body: bytes ?? JSON.stringify(args ?? {}),
    });
  } catch {
    throw UNREACHABLE;
  }
  if (response.status === 401) {
    sayTheTokenIsMissing();
    throw NO_TOKEN;
  }
  if (!response.ok) throw await failureSentence(response);
  if (BYTE_ANSWERS.has(name)) return response.arrayBuffer();
  return response.json();
}

// Above whatever the window shows: without the token no screen can load anything, and each would otherwise look
// empty without a word.
function sayTheTokenIsMissing(): void {
  if (document.getElementById("vx-no-token")) return;
  const notice = document.createElement("p");
  notice.id = "vx-no-token";
  notice.setAttribute("role", "alert");
  notice.textContent = NO_TOKEN;
  document.body.prepend(notice);
}

async function failureSentence(response: Response): Promise<string> {
  try {
    const answer = (await response.json()) as { error?: unknown };
    if (typeof answer.error === "string" && answer.error) return answer.error;
  } catch {
    // Not a JSON answer: fall through to the generic sentence.
  }
  return UNREACHABLE;
}

let events: EventSource | null = null;

function eventSource(): EventSource {
  events ??= new EventSource(`/events?token=${encodeURIComponent(token())}`);
  return events;
}

/**
 * Settles once the event stream is connected (the bridge counts a stream from the moment it answers its opening),
 * or has failed to: a window that reads after its subscriptions settle hears every change made after its read. A
 * stream the browser gave up for good (the bridge refused it) fires nothing more, so it settles at once.
 */
function connected(source: EventSource): Promise<void> {
  if (source.readyState !== EventSource.CONNECTING) return Promise.resolve();
  return new Promise((resolve) => {
    const settle = () => {
      source.removeEventListener("open", settle);
      source.removeEventListener("error", settle);
      resolve();
    };
    source.addEventListener("open", settle);
    source.addEventListener("error", settle);
  });
}

async function bridgeListen(event: string, handler: (e: ShellEvent) => void): Promise<Unlisten> {
  const onMessage = (message: MessageEvent<string>) => {
    let payload: unknown = null;
    try {
      payload = message.data ? JSON.parse(message.data) : null;
    } catch {
      return;
    }
    handler({ event, payload });
  };
  const source = eventSource();
  const toThisWindow = `${event}@${windowLabel()}`;
  source.addEventListener(event, onMessage);
  source.addEventListener(toThisWindow, onMessage);
  await connected(source);
  return () => {
    source.removeEventListener(event, onMessage);
    source.removeEventListener(toThisWindow, onMessage);
  };
}

/** The address of a stored prompt picture, served from the picture folder by whichever shell runs the page. */
export function promptImageSource(name: string): string {
  const file = encodeURIComponent(name);
  if (window.__voxmereShell) return `asset://localhost/prompt-images/${file}`;
  return `/asset/prompt-images/${file}?token=${encodeURIComponent(token())}`;
}
