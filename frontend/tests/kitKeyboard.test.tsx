import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { keepTabInside, OverflowMenu, Popover, SegmentedControl, Tabs, type SegmentedOption } from "../src/kit";
import { all, cleanup, click, fire, mouseDown, press, render, setWindowSize } from "./kitRender";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const FIVE: SegmentedOption[] = [
  { id: "a", label: "A" },
  { id: "b", label: "B", disabled: true },
  { id: "c", label: "C" },
  { id: "d", label: "D" },
  { id: "e", label: "E", disabled: true },
];

function Segmented({ options, start, onChange }: { options: SegmentedOption[]; start: string; onChange?: (id: string) => void }) {
  const [value, setValue] = useState(start);
  return (
    <SegmentedControl
      label="Speed"
      options={options}
      value={value}
      onChange={(id) => {
        onChange?.(id);
        setValue(id);
      }}
    />
  );
}

function chosen(host: HTMLElement): string | undefined {
  return all(host, '[role="radio"], [role="tab"]').find(
    (b) => b.getAttribute("aria-checked") === "true" || b.getAttribute("aria-selected") === "true",
  )?.textContent ?? undefined;
}

function tabStops(host: HTMLElement): string[] {
  return all(host, "button").filter((b) => b.tabIndex === 0).map((b) => b.textContent ?? "");
}

describe("segmented control keyboard", () => {
  it.each([
    ["ArrowRight skips the disabled option", "a", ["ArrowRight"], "C"],
    ["ArrowRight wraps from the last enabled option to the first", "d", ["ArrowRight"], "A"],
    ["ArrowLeft wraps from the first enabled option to the last", "a", ["ArrowLeft"], "D"],
    ["a round trip comes back", "c", ["ArrowRight", "ArrowRight", "ArrowRight"], "C"],
  ])("%s", (_case, start, keys, expected) => {
    const { host } = render(<Segmented options={FIVE} start={start} />);
    for (const key of keys) {
      const event = press(host.querySelector('[aria-checked="true"]')!, key);
      expect(event.defaultPrevented).toBe(true);
    }
    expect(chosen(host)).toBe(expected);
    expect(document.activeElement?.textContent).toBe(expected);
    expect(tabStops(host)).toEqual([expected]);
  });

  it.each([
    ["the current value is disabled", FIVE, "b"],
    ["the current value is none of the options", FIVE, "zz"],
    ["only one option is enabled", [{ id: "a", label: "A" }, { id: "b", label: "B", disabled: true }], "a"],
  ])("ignores the arrows when %s, but still takes their default", (_case, options, start) => {
    const onChange = vi.fn();
    const { host } = render(<Segmented options={options} start={start} />);
    const group = host.querySelector('[role="radiogroup"]')!;
    const right = press(group, "ArrowRight");
    const left = press(group, "ArrowLeft");
    expect(onChange).not.toHaveBeenCalled();
    expect([right.defaultPrevented, left.defaultPrevented]).toEqual([true, true]);
  });

  it("leaves other keys alone and offers no tab stop when the value matches nothing", () => {
    const { host } = render(<Segmented options={FIVE} start="zz" />);
    expect(press(host.querySelector('[role="radiogroup"]')!, "ArrowDown").defaultPrevented).toBe(false);
    expect(tabStops(host)).toEqual([]);
  });

  it("is a labelled radio group whose click chooses", () => {
    const onChange = vi.fn();
    const { host } = render(<Segmented options={FIVE} start="a" onChange={onChange} />);
    expect(host.querySelector('[role="radiogroup"]')?.getAttribute("aria-label")).toBe("Speed");
    click(all(host, "button")[3]);
    expect(onChange).toHaveBeenCalledWith("d");
  });

  it("draws an option's icon hidden, so the label alone names the button", () => {
    const { host } = render(<Segmented options={[{ id: "a", label: "Reminders", icon: "bell" }, { id: "b", label: "Plain" }]} start="a" />);
    const [withIcon, plain] = all(host, "button");
    expect(withIcon.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");
    expect([withIcon.textContent, plain.querySelector("svg")]).toEqual(["Reminders", null]);
  });
});

function TabStrip({ start }: { start: string }) {
  const [value, setValue] = useState(start);
  const tabs = [
    { id: "all", label: "All", count: 12 },
    { id: "open", label: "Open", count: 0 },
    { id: "done", label: "Done", count: null },
  ];
  return <Tabs label="Views" tabs={tabs} value={value} onChange={setValue} />;
}

describe("tabs keyboard", () => {
  it.each([
    ["ArrowRight moves to the next tab", "all", "ArrowRight", "Open0"],
    ["ArrowRight wraps to the first", "done", "ArrowRight", "All12"],
    ["ArrowLeft wraps to the last", "all", "ArrowLeft", "Done"],
  ])("%s and takes the focus along", (_case, start, key, expected) => {
    const { host } = render(<TabStrip start={start} />);
    press(host.querySelector('[aria-selected="true"]')!, key);
    expect(chosen(host)).toBe(expected);
    expect(document.activeElement?.textContent).toBe(expected);
    expect(tabStops(host)).toEqual([expected]);
  });

  it("shows a count of 0 but none for null, and no tab stop for an unknown value", () => {
    const { host } = render(<TabStrip start="nowhere" />);
    expect(all(host, ".k-tab-count").map((c) => c.textContent)).toEqual(["12", "0"]);
    expect(tabStops(host)).toEqual([]);
  });
});

describe("modal panel focus", () => {
  function tab(target: Element, shiftKey = false): KeyboardEvent {
    const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event;
  }

  it("wraps Tab at both ends of the panel's controls and leaves the middle to the browser", () => {
    const { host } = render(
      <div role="dialog" onKeyDown={keepTabInside}>
        <button>Cancel</button>
        <button disabled>Busy</button>
        <input aria-label="Name" />
        <button>Turn it on</button>
      </div>,
    );
    const [cancel, , , turnOn] = all(host, "button, input");
    const name = host.querySelector("input")!;
    turnOn.focus();
    expect(tab(turnOn).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(cancel);
    expect(tab(cancel, true).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(turnOn);
    name.focus();
    expect(tab(name).defaultPrevented).toBe(false);
    expect(tab(name, true).defaultPrevented).toBe(false);
  });
});

/** A dialog that closes on Escape the usual ways, with a popover opened over it. */
function DialogWithPopover({ onDialogEscape }: { onDialogEscape: () => void }) {
  const [open, setOpen] = useState(true);
  const [anchor, setAnchor] = useState<HTMLButtonElement | null>(null);
  return (
    <div role="dialog" aria-label="Edit task" onKeyDown={(e) => e.key === "Escape" && onDialogEscape()}>
      <button ref={setAnchor}>Due</button>
      {open && anchor && (
        <Popover label="Pick a date" anchor={anchor} onClose={() => setOpen(false)}>
          <button>Today</button>
        </Popover>
      )}
    </div>
  );
}

describe("popover", () => {
  it("Escape closes only the popover, never the dialog beneath", () => {
    const onDialogEscape = vi.fn();
    const onDocument = vi.fn();
    const onWindow = vi.fn();
    document.addEventListener("keydown", onDocument);
    window.addEventListener("keydown", onWindow);
    try {
      render(<DialogWithPopover onDialogEscape={onDialogEscape} />);
      const inside = document.querySelector('.k-pop[aria-label="Pick a date"] button')!;
      const event = press(inside, "Escape");
      expect(document.querySelector(".k-pop")).toBeNull();
      expect(event.defaultPrevented).toBe(true);
      expect(onDialogEscape).not.toHaveBeenCalled();
      expect(onDocument).not.toHaveBeenCalled();
      expect(onWindow).not.toHaveBeenCalled();
      // With the popover gone, Escape reaches the dialog again.
      press(document.querySelector("button")!, "Escape");
      expect(onDialogEscape).toHaveBeenCalledTimes(1);
    } finally {
      document.removeEventListener("keydown", onDocument);
      window.removeEventListener("keydown", onWindow);
    }
  });

  function openPopover(onClose = vi.fn(), keep?: HTMLElement) {
    const anchor = document.createElement("button");
    document.body.append(anchor);
    render(
      <Popover label="Pick a time" anchor={anchor} keep={keep ?? anchor} onClose={onClose}>
        <div className="inside">08:00</div>
      </Popover>,
    );
    return { onClose, anchor, panel: document.querySelector<HTMLElement>(".k-pop")! };
  }

  it("closes on a real resize but not on a resize report with the same size", () => {
    setWindowSize(1000, 720);
    const { onClose } = openPopover();
    fire(window, "resize");
    expect(onClose).not.toHaveBeenCalled();
    setWindowSize(1000, 700);
    fire(window, "resize");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a press outside itself and the keep element, and on a scroll outside", () => {
    const { onClose, anchor, panel } = openPopover();
    mouseDown(panel.querySelector(".inside")!);
    mouseDown(anchor);
    fire(panel, "scroll");
    expect(onClose).not.toHaveBeenCalled();
    mouseDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
    fire(document, "scroll");
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("is placed against its anchor and visible once placed", () => {
    setWindowSize(1000, 720);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("k-pop")) return new DOMRect(0, 0, 292, 300);
      return new DOMRect(200, 560, 120, 34);
    });
    const { panel } = openPopover();
    expect([panel.style.top, panel.style.left, panel.style.opacity]).toEqual(["254px", "200px", ""]);
    expect(panel.getAttribute("role")).toBe("dialog");
  });
});

describe("overflow menu", () => {
  function openMenu(onSelect = vi.fn()) {
    const items = [
      { id: "copy", label: "Copy", icon: "copy" as const, onSelect },
      { id: "edit", label: "Edit", onSelect },
      { id: "delete", label: "Delete", icon: "trash" as const, danger: true, onSelect },
    ];
    const { host } = render(<OverflowMenu label="More actions" items={items} />);
    const trigger = host.querySelector<HTMLButtonElement>("button")!;
    click(trigger);
    return { host, trigger, menu: () => document.querySelector<HTMLElement>('.k-menu[role="menu"]') };
  }

  it("opens placed against the trigger, focuses its first item and wraps with the arrows", () => {
    setWindowSize(1000, 720);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("k-menu")) return new DOMRect(0, 0, 180, 120);
      return new DOMRect(600, 650, 28, 28); // the trigger wrapper, near the bottom
    });
    const { trigger, menu } = openMenu();
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    expect(trigger.getAttribute("aria-label")).toBe("More actions");
    expect(trigger.title).toBe("More actions");
    const shown = menu()!;
    expect([shown.style.top, shown.style.left, shown.style.visibility]).toEqual(["524px", "448px", ""]);
    expect(shown.parentElement).toBe(document.body);
    expect(document.activeElement?.textContent).toBe("Copy");
    press(document.activeElement!, "ArrowUp");
    expect(document.activeElement?.textContent).toBe("Delete");
    press(document.activeElement!, "ArrowDown");
    expect(document.activeElement?.textContent).toBe("Copy");
    expect(all(shown, ".k-menu-item-danger").map((i) => i.textContent)).toEqual(["Delete"]);
  });

  it("Escape closes it and gives the focus back to the trigger", () => {
    const { trigger, menu } = openMenu();
    press(document.activeElement!, "Escape");
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(trigger);
    expect(trigger.getAttribute("aria-expanded")).toBe("false");
  });

  it("closes on any scroll and on a press outside, not on a press inside", () => {
    const { menu, trigger } = openMenu();
    mouseDown(menu()!);
    expect(menu()).not.toBeNull();
    const list = document.createElement("div");
    document.body.append(list);
    fire(list, "scroll");
    expect(menu()).toBeNull();
    click(trigger);
    mouseDown(list);
    expect(menu()).toBeNull();
  });

  it("choosing an item closes the menu before running it", () => {
    let openWhenRun: boolean | null = null;
    const onSelect = vi.fn(() => {
      openWhenRun = document.querySelector(".k-menu") !== null;
    });
    const { menu } = openMenu(onSelect);
    click(all(menu()!, '[role="menuitem"]')[1]);
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(menu()).toBeNull();
    expect(openWhenRun).toBe(false);
  });
});
