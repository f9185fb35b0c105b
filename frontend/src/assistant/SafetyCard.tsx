// The crisis help card: its lines of care, the region's helplines and the emergency line. "More numbers…"
// opens the helpline directory; "I am okay…" closes the card.
import { Button } from "../kit";
import { invoke } from "../transport";
import type { SafetyCardData } from "./chatModel";

export function openAddress(url: string): void {
  void (invoke as unknown as (name: string, args: unknown) => Promise<unknown>)("plugin:opener|open_url", { url }).catch(
    () => {},
  );
}

export function SafetyCard({ card, onOkay }: { card: SafetyCardData; onOkay?: () => void }) {
  const lines = (card.lines ?? []).filter((line) => !line.emergency);
  return (
    <section className="as-safety" role="region" aria-label="Help is available">
      <h3>{card.heading}</h3>
      <p>{card.body}</p>
      <ul className="as-safety-lines">
        {lines.map((line, i) => (
          <li key={i}>
            <strong>{line.name}</strong>
            {line.note && <span>{line.note}</span>}
            {line.number && <span className="as-safety-number">{line.number}</span>}
          </li>
        ))}
      </ul>
      <p className="as-safety-danger">{card.danger}</p>
      <p>{card.pleaseCall}</p>
      {card.someoneElse && <p>{card.someoneElse}</p>}
      <p className="as-safety-paused">{card.pausedNote}</p>
      <div className="as-safety-actions">
        <Button size="sm" variant="secondary" onClick={() => openAddress(card.directoryUrl)}>
          {card.moreNumbers}
        </Button>
        {onOkay && (
          <Button size="sm" variant="primary" onClick={onOkay}>
            {card.imOkay}
          </Button>
        )}
      </div>
    </section>
  );
}
