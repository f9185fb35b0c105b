import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CrashBoundary } from "../src/CrashBoundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Thrower({ value }: { value: unknown }): never {
  throw value;
}

function renderCrash(value: unknown) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() =>
    root.render(
      <CrashBoundary>
        <Thrower value={value} />
      </CrashBoundary>,
    ),
  );
  return { host, root };
}

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("CrashBoundary", () => {
  it.each([
    [new Error("Cannot read the list"), "Cannot read the list"],
    ["a plain string", "a plain string"],
    [42, "42"],
    [{ message: "shaped like an error" }, "shaped like an error"],
    [null, "null"],
  ])("shows the crash screen with the details of %s", (value, text) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { host } = renderCrash(value);
    expect(host.querySelector(".crash .crash-card h1")?.textContent).toBe("This screen hit a problem");
    expect(host.querySelector(".crash-btn")?.textContent).toBe("Reload Voxmere");
    expect(host.querySelector(".crash-more summary")?.textContent).toBe("Technical details");
    expect(host.querySelector(".crash-detail")?.textContent).toBe(text);
    expect(host.querySelector(".crash-copy")?.textContent).toBe("Copy");
    expect(log).toHaveBeenCalledWith("[voxmere] render crash:", value, expect.any(String));
  });

  it("renders its child unchanged while nothing throws", () => {
    const host = document.createElement("div");
    act(() =>
      createRoot(host).render(
        <CrashBoundary>
          <p className="fine">fine</p>
        </CrashBoundary>,
      ),
    );
    expect(host.innerHTML).toBe('<p class="fine">fine</p>');
  });

  it("labels the copy button Copied once the backend has copied the text, and keeps Copy when it fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const answers = [Promise.reject("The clipboard is busy."), Promise.resolve(null)];
    const calls: unknown[] = [];
    window.__voxmereShell = {
      invoke: (name, args) => {
        calls.push([name, args]);
        return answers.shift()!;
      },
      listen: async () => () => {},
    };
    try {
      const { host } = renderCrash(new Error("Boom"));
      const copy = host.querySelector<HTMLButtonElement>(".crash-copy")!;
      await act(async () => copy.click());
      expect(copy.textContent).toBe("Copy");
      await act(async () => copy.click());
      expect(copy.textContent).toBe("Copied");
      expect(calls).toEqual([
        ["copy_text_to_clipboard", { text: "Boom" }],
        ["copy_text_to_clipboard", { text: "Boom" }],
      ]);
    } finally {
      delete window.__voxmereShell;
    }
  });
});
