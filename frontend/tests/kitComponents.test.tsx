import { afterEach, describe, expect, it, vi } from "vitest";
import {
  Badge,
  Button,
  EmptyState,
  Figure,
  FormField,
  ListRow,
  PageHeader,
  SectionCard,
  SettingRow,
  Slider,
  sliderFill,
  TextInput,
  Toggle,
} from "../src/kit";
import { all, cleanup, click, press, render } from "./kitRender";

afterEach(() => cleanup());

describe("Button", () => {
  it("while busy is disabled and shows the spinner in place of its icon, keeping its label", () => {
    const { host, rerender } = render(<Button icon="copy">Copy</Button>);
    const button = host.querySelector("button")!;
    expect(button.className).toBe("k-btn k-btn-secondary k-btn-md");
    expect(button.querySelector("svg")?.getAttribute("width")).toBe("15");
    rerender(
      <Button icon="copy" busy>
        Copy
      </Button>,
    );
    expect(button.disabled).toBe(true);
    expect(button.getAttribute("aria-busy")).toBe("true");
    expect(button.querySelector("svg")).toBeNull();
    expect(button.querySelector(".k-spin")).not.toBeNull();
    expect(button.textContent).toBe("Copy");
  });

  it("icon-only carries its text as its label, and a small one draws a 13 px icon", () => {
    const onClick = vi.fn();
    const { host } = render(
      <Button variant="quiet" size="sm" icon="trash" iconOnly onClick={onClick} data-testid="del">
        Delete
      </Button>,
    );
    const button = host.querySelector("button")!;
    expect(button.className).toBe("k-btn k-btn-quiet k-btn-sm k-btn-icon");
    expect([button.getAttribute("aria-label"), button.textContent, button.type]).toEqual(["Delete", "", "button"]);
    expect(button.querySelector("svg")?.getAttribute("width")).toBe("13");
    expect(button.dataset.testid).toBe("del");
    click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe("fields and switches", () => {
  it("a field shows its error as an alert in place of the help", () => {
    const { host, rerender } = render(
      <FormField label="Name" help="As it appears in the sidebar.">
        <TextInput mono defaultValue="x" />
      </FormField>,
    );
    expect(host.querySelector(".k-help")?.textContent).toBe("As it appears in the sidebar.");
    expect(host.querySelector("input")?.className).toBe("k-input k-mono");
    rerender(
      <FormField label="Name" help="As it appears in the sidebar." error="Give it a name.">
        <TextInput />
      </FormField>,
    );
    expect(host.querySelector("label")?.className).toBe("k-field k-field-invalid");
    expect(host.querySelector('.k-error[role="alert"]')?.textContent).toBe("Give it a name.");
    expect(host.querySelector(".k-help")).toBeNull();
  });

  it("a toggle is a labelled switch whose click asks for the opposite value", () => {
    const onChange = vi.fn();
    const { host } = render(<Toggle on label="Launch at login" onChange={onChange} />);
    const toggle = host.querySelector('[role="switch"]')!;
    expect([toggle.getAttribute("aria-checked"), toggle.getAttribute("aria-label")]).toEqual(["true", "Launch at login"]);
    click(toggle);
    expect(onChange).toHaveBeenCalledWith(false);
  });

  it.each([
    [5, 0, 10, 50],
    [-3, 0, 10, 0],
    [12, 0, 10, 100],
    [4, 4, 4, 0],
    [4, 10, 2, 0],
    [1.5, 1, 3, 25],
  ])("slider fill of %s in %s..%s is %s%%", (value, min, max, fill) => {
    expect(sliderFill(value, min, max)).toBe(fill);
  });

  it("a slider whose max equals its min shows an empty track", () => {
    const onChange = vi.fn();
    const { host } = render(<Slider value={3} min={3} max={3} label="Volume" valueText="3 of 3" onChange={onChange} />);
    const input = host.querySelector<HTMLInputElement>("input.k-slider")!;
    expect(input.style.getPropertyValue("--fill")).toBe("0%");
    expect(input.getAttribute("aria-valuetext")).toBe("3 of 3");
  });
});

describe("ListRow", () => {
  it("with children but no onClick is neither clickable nor expandable and never shows its children", () => {
    const { host } = render(
      <ListRow title="Groceries" open>
        <p>hidden</p>
      </ListRow>,
    );
    const main = host.querySelector(".k-row-main")!;
    expect(host.querySelector(".k-row")?.className).toBe("k-row k-row-open");
    expect([main.getAttribute("role"), main.getAttribute("tabindex"), main.getAttribute("aria-expanded")]).toEqual([null, null, null]);
    expect(host.querySelector(".k-row-expand")).toBeNull();
  });

  it("runs onClick on Enter or Space on its main line, not from a control inside, nor from a click in the actions", () => {
    const onClick = vi.fn();
    const onAction = vi.fn();
    const { host } = render(
      <ListRow
        title="Groceries"
        sub="Milk, eggs"
        clampSub
        onClick={onClick}
        open
        actions={<button onClick={onAction}>Edit</button>}
      >
        <p>Details</p>
      </ListRow>,
    );
    const main = host.querySelector(".k-row-main")!;
    expect([main.getAttribute("role"), main.getAttribute("aria-expanded")]).toEqual(["button", "true"]);
    expect(host.querySelector(".k-row-expand")?.textContent).toBe("Details");
    expect(host.querySelector(".k-row-sub")?.className).toBe("k-row-sub k-row-clamp");
    press(main, "Enter");
    press(main, " ");
    expect(onClick).toHaveBeenCalledTimes(2);
    const edit = host.querySelector(".k-row-actions button")!;
    press(edit, "Enter");
    click(edit);
    expect(onClick).toHaveBeenCalledTimes(2);
    expect(onAction).toHaveBeenCalledTimes(1);
  });
});

describe("cards, rows and headers", () => {
  it("a section card with actions but no title keeps an empty heading slot before them", () => {
    const { host } = render(<SectionCard actions={<button>Add</button>}>body</SectionCard>);
    const head = host.querySelector(".k-card-head")!;
    expect(Array.from(head.children).map((c) => c.className)).toEqual(["k-card-h", "k-card-actions"]);
    expect(head.querySelector("h2")).toBeNull();
  });

  it("a setting row folds its more text under moreLabel and colours the danger tone", () => {
    const { host } = render(
      <SettingRow label="Erase history" sub="Removes every dictation." more="It cannot be undone." tone="danger" control={<button>Erase</button>} />,
    );
    expect(host.querySelector(".k-setrow")?.className).toBe("k-setrow k-setrow-danger");
    const more = host.querySelector<HTMLDetailsElement>("details.k-setrow-more")!;
    expect([more.open, more.querySelector("summary")?.textContent]).toEqual([false, "More about this"]);
    expect(host.querySelector(".k-setrow-more-body")?.textContent).toBe("It cannot be undone.");
    expect(host.querySelector(".k-setrow-note")).toBeNull();
    expect(host.querySelector(".k-setrow-control button")?.textContent).toBe("Erase");
  });

  it("a page header renders only the lines it is given", () => {
    const { host } = render(<PageHeader title="History" />);
    expect(host.querySelector("h1.page-title")?.textContent).toBe("History");
    expect(host.querySelectorAll(".page-eyebrow, .page-sub, .page-actions")).toHaveLength(0);
  });

  it.each([
    ["neutral", "k-badge"],
    ["ok", "k-badge k-badge-ok"],
    ["warn", "k-badge k-badge-warn"],
  ] as const)("a %s badge has the classes %s", (tone, classes) => {
    const { host } = render(<Badge tone={tone}>New</Badge>);
    expect(host.querySelector("span")?.className).toBe(classes);
  });
});

describe("figures and empty states", () => {
  it("a figure without text takes the ratio as its own; with text the ratio and shade go to its properties", () => {
    const plain = render(<Figure src="/images/history.webp" ratio="2 / 1" />);
    const frame = plain.host.querySelector<HTMLElement>("figure")!;
    expect(frame.style.aspectRatio).toBe("2 / 1");
    const img = frame.querySelector("img")!;
    expect([img.getAttribute("loading"), img.getAttribute("draggable")]).toEqual(["lazy", "false"]);
    const over = render(
      <Figure src="/images/history.webp" ratio="16 / 5" shade={0.6}>
        <div className="k-figure-line">Your words</div>
      </Figure>,
    );
    const textFrame = over.host.querySelector<HTMLElement>("figure")!;
    expect(textFrame.className).toBe("k-figure k-figure-text");
    expect([textFrame.style.getPropertyValue("--fig-ar"), textFrame.style.getPropertyValue("--shade")]).toEqual(["16 / 5", "0.6"]);
    expect(textFrame.style.aspectRatio).toBe("");
  });

  it("an empty state with a photo is the wide figure; without, the centred ring", () => {
    const wide = render(<EmptyState title="Nothing yet" text="Dictate something." photo={{ src: "/images/history.webp", shade: 0.5 }} eyebrow="History" />);
    expect(wide.host.querySelector(".k-empty")?.className).toBe("k-empty k-empty-wide");
    expect(wide.host.querySelector("figure.k-empty-figure h2.k-figure-line")?.textContent).toBe("Nothing yet");
    expect(wide.host.querySelector(".k-figure-eyebrow")?.textContent).toBe("History");
    const plain = render(<EmptyState title="Nothing yet" action={<button>Start</button>} />);
    expect(all(plain.host, ".k-empty > *").map((e) => e.className)).toEqual(["k-empty-ring", "k-empty-title", "k-empty-action"]);
  });
});
