// A text field with a calendar button that holds one day (YYYY-MM-DD) or none. Typing is taken on Enter or when
// the field is left and dropped on Escape; Arrow Down or the button opens a month calendar. A refusal is shown
// under the field and the held day stays as it was. A form whose button may be pressed with typing not yet taken
// asks the field to take it first through its handle, and goes on only with the day it gets back.
import { useEffect, useId, useImperativeHandle, useRef, useState, type Ref } from "react";
import { Icon, Popover, TextInput, cx, isFieldEnter } from "../kit";
import { MONTHS, SHORT_WEEKDAYS, addDays, addMonths, daysInMonth, monthStart, parts, weekdayOf } from "./calendar/days";
import { fullDate } from "./calendar/dayWords";
import { readDay, type DayReading } from "./dayField";
import { localToday, taskApi } from "./taskApi";

export interface DayFieldHandle {
  /** Takes the typing: the day now held ("" for none), or null when it was refused. */
  commit(): Promise<string | null>;
}

export interface DayFieldProps {
  label: string;
  /** The held day, "" for none. */
  value: string;
  earliest?: string;
  dayOnly?: boolean;
  placeholder?: string;
  inputRef?: Ref<HTMLInputElement>;
  handle?: Ref<DayFieldHandle>;
  onChange(day: string): void;
  /** Told whether the text typed differs from the held day. */
  onTyping?(typing: boolean): void;
}

const readWords = (text: string) => taskApi.parseWhen(text) as unknown as Promise<DayReading>;

export function DayField({ label, value, earliest, dayOnly, placeholder, inputRef, handle, onChange, onTyping }: DayFieldProps) {
  const [text, setText] = useState(value);
  const [error, setError] = useState("");
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const typed = useRef(value);
  const errorId = useId();
  useEffect(() => {
    typed.current = value;
    setText(value);
    setError("");
    onTyping?.(false);
  }, [value]);

  const type = (next: string) => {
    typed.current = next;
    setText(next);
    onTyping?.(next !== value);
  };
  const take = (day: string) => {
    type(day);
    setError("");
    if (day !== value) onChange(day);
  };
  const settle = async (asked: string): Promise<string | null> => {
    const verdict = await readDay(asked, { earliest, dayOnly, today: localToday() }, readWords);
    if (typed.current !== asked) return null; // typed on while the words were read
    if ("error" in verdict) {
      setError(verdict.error);
      return null;
    }
    take(verdict.day);
    return verdict.day;
  };
  // Leaving the field for a form's button commits, and the button commits again: both wait for one reading.
  const reading = useRef<{ text: string; day: Promise<string | null> } | null>(null);
  const commit = (): Promise<string | null> => {
    const asked = typed.current;
    if (reading.current?.text === asked) return reading.current.day;
    const day = settle(asked).finally(() => {
      if (reading.current?.day === day) reading.current = null;
    });
    reading.current = { text: asked, day };
    return day;
  };
  useImperativeHandle(handle, () => ({ commit }));
  const drop = () => {
    type(value);
    setError("");
  };

  return (
    <span className="k-field-day">
      <span ref={box} className={cx("k-pick", error && "k-pick-invalid")}>
        <TextInput
          ref={inputRef}
          className="k-pick-input"
          aria-label={label}
          aria-invalid={error !== "" || undefined}
          aria-describedby={error ? errorId : undefined}
          placeholder={placeholder}
          value={text}
          onChange={(e) => {
            type(e.target.value);
            setError("");
          }}
          onBlur={() => {
            if (text !== value) void commit();
          }}
          onKeyDown={(e) => {
            if (e.nativeEvent.isComposing) return;
            if (isFieldEnter(e)) {
              e.preventDefault();
              void commit();
            } else if (e.key === "Escape" && (text !== value || error)) {
              e.preventDefault();
              e.stopPropagation();
              drop();
            } else if (e.key === "ArrowDown") {
              e.preventDefault();
              setOpen(true);
            }
          }}
        />
        <button
          ref={button}
          type="button"
          className="k-pick-btn"
          aria-label={`Pick ${label.toLowerCase()} on a calendar`}
          aria-expanded={open}
          onClick={() => setOpen((was) => !was)}
        >
          <Icon name="calendar" size={14} />
        </button>
      </span>
      {error && (
        <span id={errorId} className="k-pick-error" role="alert">
          {error}
        </span>
      )}
      {open && (
        <Popover label={label} anchor={box.current} keep={button.current} onClose={() => setOpen(false)}>
          <MonthCalendar
            chosen={value}
            earliest={earliest}
            onPick={(day) => {
              setOpen(false);
              take(day);
              box.current?.querySelector("input")?.focus();
            }}
          />
        </Popover>
      )}
    </span>
  );
}

/** One month of days from Monday, the chosen day (or today) focused; days before the earliest cannot be pressed. */
function MonthCalendar({ chosen, earliest, onPick }: { chosen: string; earliest?: string; onPick(day: string): void }) {
  const today = localToday();
  const [month, setMonth] = useState(monthStart(chosen || (earliest && earliest > today ? earliest : today)));
  const grid = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const days = grid.current;
    (days?.querySelector<HTMLButtonElement>("[data-focus]:not(:disabled)") ?? days?.querySelector<HTMLButtonElement>("button:not(:disabled)"))?.focus();
  }, []);

  const { year, month: m } = parts(month);
  const first = addDays(month, -weekdayOf(month));
  const weeks = Math.ceil((weekdayOf(month) + daysInMonth(year, m)) / 7);
  const days = Array.from({ length: weeks * 7 }, (_, i) => addDays(first, i));
  const focusDay = chosen || today;
  return (
    <div className="k-cal">
      <div className="k-cal-head">
        <button type="button" className="k-cal-nav" aria-label="Previous month" onClick={() => setMonth(addMonths(month, -1))}>
          <Icon name="chevron-left" size={14} />
        </button>
        <span className="k-cal-title">
          {MONTHS[m - 1]} {year}
        </span>
        <button type="button" className="k-cal-nav" aria-label="Next month" onClick={() => setMonth(addMonths(month, 1))}>
          <Icon name="chevron-right" size={14} />
        </button>
      </div>
      <div ref={grid} className="k-cal-grid" role="group" aria-label={`${MONTHS[m - 1]} ${year}`}>
        {SHORT_WEEKDAYS.map((d) => (
          <span key={d} className="k-cal-dow" aria-hidden="true">
            {d}
          </span>
        ))}
        {days.map((day) => (
          <button
            key={day}
            type="button"
            className={cx(
              "k-cal-day",
              parts(day).month !== m && "k-cal-day-out",
              day === today && "k-cal-day-today",
              day === chosen && "k-cal-day-chosen",
            )}
            aria-label={fullDate(day)}
            aria-pressed={day === chosen}
            disabled={earliest !== undefined && day < earliest}
            data-focus={day === focusDay || undefined}
            onClick={() => onPick(day)}
          >
            {parts(day).day}
          </button>
        ))}
      </div>
    </div>
  );
}
