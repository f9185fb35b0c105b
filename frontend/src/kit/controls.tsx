import type { CSSProperties } from "react";
import { cx } from "./classes";

export interface ToggleProps {
  on: boolean;
  onChange: (on: boolean) => void;
  label: string;
  disabled?: boolean;
  className?: string;
}

/** An on/off switch; a click asks for the opposite value and the owner decides. */
export function Toggle({ on, onChange, label, disabled = false, className }: ToggleProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      className={cx("k-toggle", className)}
      onClick={() => onChange(!on)}
    />
  );
}

/** The filled share of a slider's track in percent: 0 when the range is empty, else clamped to 0..100. */
export function sliderFill(value: number, min: number, max: number): number {
  if (!(max > min)) return 0;
  const share = ((value - min) / (max - min)) * 100;
  return Math.min(100, Math.max(0, share));
}

export interface SliderProps {
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
  label: string;
  valueText?: string;
  disabled?: boolean;
  className?: string;
}

export function Slider({ value, min, max, step = 1, onChange, label, valueText, disabled = false, className }: SliderProps) {
  const style = { "--fill": `${sliderFill(value, min, max)}%` } as CSSProperties;
  return (
    <input
      type="range"
      className={cx("k-slider", className)}
      value={value}
      min={min}
      max={max}
      step={step}
      disabled={disabled}
      aria-label={label}
      aria-valuetext={valueText}
      style={style}
      onChange={(event) => onChange(Number(event.target.value))}
    />
  );
}
