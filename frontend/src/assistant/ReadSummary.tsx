// What the assistant read to answer a counted question about attached files: the files it read, what it counted
// in code, and its notes about them.
import { Icon } from "../icons/Icon";

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v.trim() !== "") : [];
}

export function ReadSummary({ read }: { read: unknown }) {
  if (!read || typeof read !== "object") return null;
  const record = read as { line?: unknown; counted?: unknown; notes?: unknown };
  const line = typeof record.line === "string" && record.line.trim() !== "" ? record.line : null;
  const counted = typeof record.counted === "string" && record.counted.trim() !== "" ? record.counted : null;
  const notes = texts(record.notes);
  if (!line && !counted && notes.length === 0) return null;
  return (
    <div className="as-read">
      {line && (
        <div className="as-read-line">
          <Icon name="note" size={14} />
          <span>{line}</span>
        </div>
      )}
      {counted && (
        <div className="as-read-line">
          <Icon name="grid" size={14} />
          <span>{counted}</span>
        </div>
      )}
      {notes.map((note, i) => (
        <div key={i} className="as-read-note">
          {note}
        </div>
      ))}
    </div>
  );
}
