/** The prompt palette's view. */
export function PaletteView() {
  return <div className="small-window" data-window="palette" />;
}
