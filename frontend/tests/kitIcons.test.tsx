import { afterEach, describe, expect, it } from "vitest";
import { Icon, ICON_PATHS, iconPath, type IconName } from "../src/icons";
import { cleanup, render } from "./kitRender";

afterEach(() => cleanup());

const NAMES = `mic clock upload note chip book chevrons back bubble cloud person sliders bars grid rows panel copy pencil
thumbs-up thumbs-down layers trash star play pause check x plus search external refresh download more filter clipboard
chevron-down chevron-up chevron-right chevron-left lock unlock info warning key shield cup cup-body cup-fill
cup-steam-a cup-steam-b bubble-spark keyboard file folder eye bolt image wave key-mark tasks list done calendar repeat
clip target task-add board mindmap minus flag bell sparkle arrow-up stop pin`.split(/\s+/);

const ARGS: Record<string, number> = { m: 2, l: 2, h: 1, v: 1, c: 6, s: 4, q: 4, t: 2, a: 7, z: 0 };

/**
 * Walks path data and returns every end point it reaches, in absolute coordinates; throws on anything that is not
 * well-formed path data (an unknown command, a wrong count of numbers).
 */
function endPoints(d: string): Array<[number, number]> {
  const tokens = d.match(/[a-zA-Z]|-?(?:\d+\.?\d*|\.\d+)(?:e-?\d+)?/g) ?? [];
  if (tokens.join("").length !== d.replace(/[\s,]/g, "").length) throw new Error(`stray characters in ${d}`);
  const points: Array<[number, number]> = [];
  let x = 0;
  let y = 0;
  let startX = 0;
  let startY = 0;
  let i = 0;
  let command = "";
  while (i < tokens.length) {
    if (/[a-zA-Z]/.test(tokens[i])) command = tokens[i++];
    const lower = command.toLowerCase();
    if (!(lower in ARGS)) throw new Error(`unknown command ${command}`);
    const relative = command === lower;
    const n = ARGS[lower];
    const args = tokens.slice(i, i + n).map(Number);
    if (args.length !== n || args.some(Number.isNaN)) throw new Error(`bad arguments for ${command} in ${d}`);
    i += n;
    if (lower === "z") {
      [x, y] = [startX, startY];
    } else if (lower === "h") {
      x = relative ? x + args[0] : args[0];
    } else if (lower === "v") {
      y = relative ? y + args[0] : args[0];
    } else {
      const [ex, ey] = args.slice(-2);
      [x, y] = relative ? [x + ex, y + ey] : [ex, ey];
    }
    if (lower === "m") {
      [startX, startY] = [x, y];
      command = relative ? "l" : "L"; // further pairs after a move are lines
    }
    points.push([x, y]);
    if (lower === "z" && i < tokens.length && !/[a-zA-Z]/.test(tokens[i])) throw new Error(`numbers after z in ${d}`);
  }
  return points;
}

describe("icon set", () => {
  it("holds exactly the 76 named icons", () => {
    expect(NAMES).toHaveLength(76);
    expect(Object.keys(ICON_PATHS).sort()).toEqual([...NAMES].sort());
  });

  it.each(NAMES)("%s is well-formed path data that stays on the 24-pixel grid", (name) => {
    const points = endPoints(iconPath(name as IconName));
    expect(points.length).toBeGreaterThan(1);
    for (const [px, py] of points) {
      expect(px).toBeGreaterThanOrEqual(0.5);
      expect(px).toBeLessThanOrEqual(23.5);
      expect(py).toBeGreaterThanOrEqual(0.5);
      expect(py).toBeLessThanOrEqual(23.5);
    }
  });

  it("no two icons share a drawing", () => {
    const drawings = new Set(Object.values(ICON_PATHS));
    expect(drawings.size).toBe(NAMES.length);
  });
});

describe("Icon", () => {
  it("draws 'play' filled even when not asked, and every other icon as 1.8 strokes", () => {
    const { host } = render(
      <>
        <Icon name="play" />
        <Icon name="check" />
        <Icon name="star" filled size={14} />
      </>,
    );
    const [play, check, star] = Array.from(host.querySelectorAll("svg"));
    expect([play.getAttribute("fill"), play.getAttribute("stroke")]).toEqual(["currentColor", "none"]);
    expect([check.getAttribute("fill"), check.getAttribute("stroke"), check.getAttribute("stroke-width")]).toEqual(["none", "currentColor", "1.8"]);
    expect([check.getAttribute("stroke-linecap"), check.getAttribute("stroke-linejoin")]).toEqual(["round", "round"]);
    expect([star.getAttribute("fill"), star.getAttribute("width")]).toEqual(["currentColor", "14"]);
    expect(check.getAttribute("width")).toBe("16");
    expect(check.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(check.querySelectorAll("path")).toHaveLength(1);
    expect(check.querySelector("path")?.getAttribute("d")).toBe(iconPath("check"));
  });

  it("is hidden from assistive technology, not focusable, and passes further properties on", () => {
    const { host } = render(<Icon name="mic" className="lead" data-testid="mic" />);
    const svg = host.querySelector("svg")!;
    expect([svg.getAttribute("aria-hidden"), svg.getAttribute("focusable")]).toEqual(["true", "false"]);
    expect([svg.getAttribute("class"), svg.getAttribute("data-testid")]).toEqual(["k-icon lead", "mic"]);
  });
});
