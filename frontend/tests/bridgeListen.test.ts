// A subscription on the bridge (no desktop shell in the page) settles once the shared event stream is connected or
// has failed, so that a window which reads after its subscriptions settle neither misses a change nor waits on a
// stream that will never come. The stream here is a stand-in EventSource whose state the case sets.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Listener = (e: Event) => void;

class StandInStream {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 2;
  static last: StandInStream | null = null;
  readyState = StandInStream.CONNECTING;
  private listeners = new Map<string, Set<Listener>>();
  constructor(readonly url: string) {
    StandInStream.last = this;
  }
  addEventListener(type: string, listener: Listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: Listener) {
    this.listeners.get(type)?.delete(listener);
  }
  fire(type: string, state: number) {
    this.readyState = state;
    for (const listener of [...(this.listeners.get(type) ?? [])]) listener(new Event(type));
  }
}

// Whether the promise has settled once every task queued so far has run.
async function settled(promise: Promise<unknown>): Promise<boolean> {
  let done = false;
  promise.then(() => (done = true), () => (done = true));
  await new Promise((resolve) => setTimeout(resolve, 0));
  return done;
}

beforeEach(() => {
  vi.resetModules();
  vi.stubGlobal("EventSource", StandInStream);
  delete (window as { __voxmereShell?: unknown }).__voxmereShell;
  window.history.replaceState(null, "", "/?token=t0k3n&window=main");
});
afterEach(() => vi.unstubAllGlobals());

describe("a subscription on the bridge", () => {
  it.each([
    { stream: "is connected", happen: (s: StandInStream) => s.fire("open", StandInStream.OPEN) },
    { stream: "fails and will try again", happen: (s: StandInStream) => s.fire("error", StandInStream.CONNECTING) },
  ])("settles once the stream $stream", async ({ happen }) => {
    const { listen } = await import("../src/transport");
    const subscribed = listen("keep-awake", () => {});
    expect(await settled(subscribed)).toBe(false);
    happen(StandInStream.last!);
    expect(await settled(subscribed)).toBe(true);
  });

  it.each([
    { stream: "connected", event: "open", state: StandInStream.OPEN },
    { stream: "refused for good", event: "error", state: StandInStream.CLOSED },
  ])("made after the stream was $stream settles at once", async ({ event, state }) => {
    const { listen } = await import("../src/transport");
    const first = listen("keep-awake", () => {});
    StandInStream.last!.fire(event, state);
    await first;
    expect(await settled(listen("overlay-actions", () => {}))).toBe(true);
  });
});
