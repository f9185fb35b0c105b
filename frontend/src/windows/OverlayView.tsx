/** The floating icon's view. */
import { IconWindowPage } from "../overlay/IconWindowPage";

export function OverlayView() {
  return <IconWindowPage />;
}
