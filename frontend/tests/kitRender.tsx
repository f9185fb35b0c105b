// A small harness for the kit's tests: renders into a fresh element with React's own act, and sends DOM events.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  host: HTMLElement;
  root: Root;
  rerender(element: ReactNode): void;
  unmount(): void;
}

const mounted = new Set<Root>();

/** Unmounts every root rendered so far (portals included) and empties the page. */
export function cleanup(): void {
  for (const root of mounted) act(() => root.unmount());
  mounted.clear();
  document.body.innerHTML = "";
}

export function render(element: ReactNode): Rendered {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  mounted.add(root);
  act(() => root.render(element));
  return {
    host,
    root,
    rerender: (next) => act(() => root.render(next)),
    unmount: () => {
      mounted.delete(root);
      act(() => root.unmount());
      host.remove();
    },
  };
}

/** Presses a key on the element; returns the event so a test can see whether its default was prevented. */
export function press(target: Element, key: string): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

/** Puts the text in a field as typing would, so that React hears the change. */
export function typeInto(input: HTMLInputElement, text: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export function click(target: Element): void {
  act(() => {
    (target as HTMLElement).click();
  });
}

export function mouseDown(target: Element): void {
  act(() => {
    target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
  });
}

export function fire(target: EventTarget, type: string): void {
  act(() => {
    target.dispatchEvent(new Event(type, { bubbles: type !== "scroll" && type !== "resize" }));
  });
}

export function setWindowSize(width: number, height: number): void {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: height });
}

export function all(root: ParentNode, selector: string): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(selector));
}
