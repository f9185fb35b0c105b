// The product's mark: an eight-fold line drawing beside the name set as a word mark. Both pictures take their
// colours from --brand-ink and --brand-dot, which the mark's span sets from the tokens, so the dark theme and the
// wizard's banner can recolour it.
import { productName } from "../platform";
import "./brand.css";

export type BrandMarkSize = "sidebar" | "hero";

const C = 50;
const OUTER = 36.02;
const INNER = 9.22;
const ARCH_RADIUS = 35.69;
const PETAL_TIP = 47.2;
const PETAL_HALF_ANGLE = 9; // degrees either side of the petal's axis where it stands on the ring
const PETAL_RADIUS = 14;

/** The point at a distance from the centre, at an angle measured clockwise from straight up. */
function polar(radius: number, degrees: number): [number, number] {
  const a = (degrees * Math.PI) / 180;
  return [C + radius * Math.sin(a), C - radius * Math.cos(a)];
}

const f = (n: number) => n.toFixed(2);

/** A pointed arch from the outer ring down to the inner ring, its two feet half a step to either side. */
function archPath(axis: number): string {
  const [ax, ay] = polar(OUTER, axis);
  const [lx, ly] = polar(INNER, axis - 22.5);
  const [rx, ry] = polar(INNER, axis + 22.5);
  const r = f(ARCH_RADIUS);
  return `M${f(lx)} ${f(ly)}A${r} ${r} 0 0 1 ${f(ax)} ${f(ay)}A${r} ${r} 0 0 1 ${f(rx)} ${f(ry)}`;
}

/** A pointed petal standing on the outer ring. */
function petalPath(axis: number): string {
  const [lx, ly] = polar(OUTER, axis - PETAL_HALF_ANGLE);
  const [tx, ty] = polar(PETAL_TIP, axis);
  const [rx, ry] = polar(OUTER, axis + PETAL_HALF_ANGLE);
  const r = f(PETAL_RADIUS);
  return `M${f(lx)} ${f(ly)}A${r} ${r} 0 0 1 ${f(tx)} ${f(ty)}A${r} ${r} 0 0 1 ${f(rx)} ${f(ry)}`;
}

const AXES = [0, 45, 90, 135, 180, 225, 270, 315];
const ICON_PATH = AXES.map((a) => archPath(a) + petalPath(a)).join("");

export function BrandIcon() {
  return (
    <svg className="brandmark-icon" viewBox="0 0 100 100" aria-hidden="true" focusable="false" overflow="visible">
      <g fill="none" stroke="var(--brand-ink, #16171B)" strokeWidth={3.36} strokeLinejoin="miter" strokeMiterlimit={4}>
        <circle cx={C} cy={C} r={OUTER} />
        <circle cx={C} cy={C} r={INNER} />
        <path d={ICON_PATH} />
      </g>
    </svg>
  );
}

export function BrandWord() {
  return (
    <svg className="brandmark-word" viewBox="9 -770 2345 1190" aria-hidden="true" focusable="false">
      <text
        className="brandmark-letters"
        x={9}
        y={0}
        textLength={2330}
        lengthAdjust="spacingAndGlyphs"
        fill="var(--brand-ink, #16171B)"
      >
        {productName}
      </text>
      <circle cx={643.5} cy={-657.5} r={60} fill="var(--brand-dot, #DE8259)" />
      <text
        className="brandmark-caps"
        x={26}
        y={372}
        fontSize={330}
        fontWeight={600}
        letterSpacing={118}
        fill="var(--brand-dot, #DE8259)"
      >
        {productName.toUpperCase()}
      </text>
    </svg>
  );
}

/** The icon and the word mark side by side, announced as the product's name. */
export function BrandMark({ size = "sidebar" }: { size?: BrandMarkSize }) {
  return (
    <span className={`brandmark brandmark-${size}`} role="img" aria-label={productName}>
      <BrandIcon />
      <BrandWord />
    </span>
  );
}
