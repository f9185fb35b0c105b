import { productName } from "../platform";

/** The product's mark: the application icon beside its name. */
export function BrandMark() {
  return (
    <div className="brand-mark">
      <img className="brand-mark-icon" src="/icon.svg" alt="" width={28} height={28} />
      <span className="brand-mark-name">{productName}</span>
    </div>
  );
}
