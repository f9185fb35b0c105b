// A view's drag engine for its lifetime, always calling the view's latest handlers.
import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { DragEngine, type DragHandlers } from "./dragEngine";

export function useDragEngine<T>(handlers: DragHandlers<T>) {
  const engine = useRef<DragEngine<T> | null>(null);
  if (engine.current === null) engine.current = new DragEngine<T>(handlers);
  engine.current.setHandlers(handlers);
  useEffect(() => () => engine.current?.dispose(), []);
  /** The onPointerDown of an element that carries `payload`. */
  return (payload: T) => (event: ReactPointerEvent<HTMLElement>) =>
    engine.current?.pointerDown(event.nativeEvent, event.currentTarget, payload);
}
