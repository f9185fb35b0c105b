/** The quick-add window's view. */
export function TaskAddView() {
  return <div className="small-window" data-window="taskadd" />;
}
