// A local date or nothing, typed as year-month-day or in words (read by the task date reader), with limits: a
// date before the minimum or after the maximum is refused with a sentence and not taken.
import { useEffect, useId, useState } from "react";
import { TextInput, enterSaves } from "../kit";
import { invoke } from "../transport";
import { wallDate } from "../state/clock";
import { localDay } from "./format";

const DAY = /^\d{4}-\d{2}-\d{2}$/;

export interface DateFieldProps {
  label: string;
  value: string;
  min?: string;
  max?: string;
  placeholder?: string;
  onChange(value: string): void;
}

export function DateField({ label, value, min, max, placeholder = "Any date", onChange }: DateFieldProps) {
  const [text, setText] = useState(value);
  const [error, setError] = useState("");
  const id = useId();
  useEffect(() => setText(value), [value]);

  const take = (day: string) => {
    if (min && day < min) return setError(`Pick ${min} or later.`);
    if (max && day > max) return setError(`Pick ${max} or earlier.`);
    setError("");
    setText(day);
    if (day !== value) onChange(day);
  };
  const commit = async () => {
    const typed = text.trim();
    if (typed === "") {
      setError("");
      if (value !== "") onChange("");
      return;
    }
    if (DAY.test(typed)) return take(typed);
    const now = wallDate();
    const time = `${String(now.getHours()).padStart(2, "0")}:${String(now.getMinutes()).padStart(2, "0")}`;
    try {
      const reading = await invoke<{ dueDate?: string | null }>("task_parse_when", { text: typed, today: localDay(now), time });
      if (reading?.dueDate) return take(reading.dueDate);
    } catch {
      // words that do not read leave the field as it was
    }
    setText(value);
  };

  return (
    <label className="history-date" htmlFor={id}>
      <span>{label}</span>
      <TextInput
        id={id}
        value={text}
        placeholder={placeholder}
        aria-invalid={error !== "" || undefined}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => void commit()}
        onKeyDown={enterSaves(() => void commit())}
      />
      {error && <span className="history-date-error" role="alert">{error}</span>}
    </label>
  );
}
