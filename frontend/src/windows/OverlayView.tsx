/** The floating icon's view. */
export function OverlayView() {
  return <div className="small-window" data-window="overlay" />;
}
