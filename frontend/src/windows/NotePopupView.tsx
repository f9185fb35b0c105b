// The card window's view: receives the cards (the no-target note, reminder and time-slot cards), mounts the body
// of the current one afresh for every token, reports the card's measured size so that the window is fitted to it
// (`card_ready`), passes on whether the pointer is over the card, and dismisses it on Escape and, for reminder
// and time-slot cards, when a dictation starts.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { cardFromEvent, sizeReport, type CurrentCard } from "../cards/cardKitModel";
import { NoteCard } from "../cards/NoteCard";
import { ReminderCardBody, SlotCardBody } from "../cards/ReminderCards";
import { useBackendEvent } from "../frame/useBackendEvent";
import { invoke } from "../transport";

const dismiss = () => invoke("dismiss_note_popup").catch(() => {});

export function NotePopupView() {
  const [card, setCard] = useState<CurrentCard | null>(null);
  const [pointerHover, setPointerHover] = useState(false);
  const [pointerInside, setPointerInside] = useState(false);
  const frameRef = useRef<HTMLDivElement>(null);

  const receive = (event: string) => (payload: unknown) => {
    const next = cardFromEvent(event, payload);
    if (!next) return;
    setPointerInside(false);
    setCard(next);
  };
  useBackendEvent("no-target-result", receive("no-target-result"));
  useBackendEvent("reminder-card", receive("reminder-card"));
  useBackendEvent("slot-card", receive("slot-card"));
  useBackendEvent<boolean>("card-hover", (on) => setPointerHover(on === true));
  useBackendEvent("dictation-start", () => {
    if (card && (card.kind === "reminder" || card.kind === "slot")) void dismiss();
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) void dismiss();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // ---- The size report: after every render and on every change of the card's size, at most once a turn ----
  const scheduled = useRef(false);
  const tokenRef = useRef(0);
  tokenRef.current = card?.token ?? 0;
  const report = useCallback(() => {
    if (scheduled.current) return;
    scheduled.current = true;
    window.setTimeout(() => {
      scheduled.current = false;
      const frame = frameRef.current;
      const element = frame?.firstElementChild as HTMLElement | null | undefined;
      if (!frame || !element) return;
      const inset = parseFloat(getComputedStyle(frame).paddingTop);
      const box = element.getBoundingClientRect();
      const sized = sizeReport(tokenRef.current, box.width, box.height, Number.isFinite(inset) ? inset : 0);
      if (sized) invoke("card_ready", sized).catch(() => {});
    }, 0);
  }, []);
  useLayoutEffect(() => {
    report();
  });
  const kind = card?.kind;
  useEffect(() => {
    const element = frameRef.current?.firstElementChild;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => report());
    observer.observe(element);
    return () => observer.disconnect();
  }, [kind, card?.token, report]);

  const hovered = pointerHover || pointerInside;
  const closedNote = useCallback(() => setCard(null), []);
  return (
    <div className="small-window" data-window="notepopup">
      <div
        ref={frameRef}
        className="nc-frame"
        onMouseEnter={() => setPointerInside(true)}
        onMouseLeave={() => setPointerInside(false)}
      >
        {card?.kind === "note" && (
          <NoteCard key={card.token} note={{ text: card.text, token: card.token }} onClosed={closedNote} />
        )}
        {card?.kind === "reminder" && (
          <ReminderCardBody key={card.token} payload={card} token={card.token} hovered={hovered} dismiss={dismiss} />
        )}
        {card?.kind === "slot" && (
          <SlotCardBody key={card.token} payload={card} token={card.token} hovered={hovered} dismiss={dismiss} />
        )}
      </div>
    </div>
  );
}
