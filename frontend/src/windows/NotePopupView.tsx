/** The card window's view. */
export function NotePopupView() {
  return <div className="small-window" data-window="notepopup" />;
}
