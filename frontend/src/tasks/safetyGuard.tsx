// The safety guard every free-text box of the task screens shares: 150 ms after the text settles it asks
// `safety_check`; a crisis answer with a help card clears the text and shows the card in place of the box's hint.
// A failing or missing check never blocks: it counts as no answer.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../kit";
import { invoke } from "../transport";
import { offsetMinutes } from "./taskApi";

export const GUARD_WAIT_MS = 150;

export interface HelpLine {
  kind?: string;
  name?: string;
  number?: string;
  note?: string;
}

export interface HelpCardData {
  heading?: string;
  body?: string;
  lines?: HelpLine[];
  pleaseCall?: string;
  someoneElse?: string | null;
  moreNumbers?: string;
  imOkay?: string;
  directory?: string;
  [key: string]: unknown;
}

interface CheckReply {
  concern?: string;
  card?: HelpCardData | null;
}

async function askSafety(text: string): Promise<HelpCardData | null> {
  try {
    const reply = await invoke<CheckReply>("safety_check", {
      text,
      locale: navigator.language || null,
      tzOffsetMinutes: offsetMinutes(),
    });
    return reply?.concern === "crisis" && reply.card ? reply.card : null;
  } catch {
    return null;
  }
}

export interface SafetyGuard {
  card: HelpCardData | null;
  /** True when the text may be saved: it is the safe text, or a fresh check brought no card. */
  ensureSafe(text: string): Promise<boolean>;
  dismiss(): void;
}

/** Watches `text`; on a crisis card calls `onCrisis` (the host clears its field and stops its microphone). */
export function useSafetyGuard(text: string, onCrisis: () => void): SafetyGuard {
  const [card, setCard] = useState<HelpCardData | null>(null);
  const safe = useRef<string | null>(null);
  const latest = useRef(text);
  latest.current = text;
  const crisis = useRef(onCrisis);
  crisis.current = onCrisis;

  const show = useCallback((found: HelpCardData) => {
    setCard(found);
    crisis.current();
  }, []);

  useEffect(() => {
    if (card || text.trim() === "" || text === safe.current) return;
    let live = true;
    const timer = setTimeout(async () => {
      const found = await askSafety(text);
      if (!live) return;
      if (found) show(found);
      else if (latest.current === text) safe.current = text;
    }, GUARD_WAIT_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [text, card, show]);

  const ensureSafe = useCallback(
    async (checked: string) => {
      if (card) return false;
      if (checked === safe.current || checked.trim() === "") return true;
      const found = await askSafety(checked);
      if (found) {
        show(found);
        return false;
      }
      safe.current = checked;
      return true;
    },
    [card, show],
  );

  return { card, ensureSafe, dismiss: () => setCard(null) };
}

export function HelpCard({ card, onOkay }: { card: HelpCardData; onOkay(): void }) {
  const lines = (card.lines ?? []).filter((line) => line.kind !== "web");
  const openDirectory = () => {
    const address = typeof card.directory === "string" ? card.directory : null;
    if (address) void invoke<null>("plugin:opener|open_url" as never, { url: address } as never).catch(() => {});
  };
  return (
    <section className="tk-help" role="region" aria-label="Help is available">
      {card.heading && <h3>{card.heading}</h3>}
      {card.body && <p>{card.body}</p>}
      <ul>
        {lines.map((line, i) => {
          const emergency = line.kind === "emergency";
          return (
            <li key={i}>
              <strong>{emergency ? line.note : line.name}</strong>
              <span>{emergency ? line.name : line.note}</span>
              <span className="tk-help-number">{line.number}</span>
            </li>
          );
        })}
      </ul>
      {card.pleaseCall && <p>{card.pleaseCall}</p>}
      {card.someoneElse && <p>{card.someoneElse}</p>}
      <div className="tk-help-actions">
        {card.moreNumbers && (
          <Button variant="quiet" onClick={openDirectory}>
            {card.moreNumbers}
          </Button>
        )}
        <Button onClick={onOkay}>{card.imOkay ?? "I'm okay"}</Button>
      </div>
    </section>
  );
}
