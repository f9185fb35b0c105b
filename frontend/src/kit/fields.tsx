import type { InputHTMLAttributes, ReactNode, Ref, SelectHTMLAttributes, TextareaHTMLAttributes } from "react";
import { Icon } from "../icons";
import { cx } from "./classes";

export interface FormFieldProps {
  label: ReactNode;
  help?: ReactNode;
  error?: ReactNode;
  children?: ReactNode;
  className?: string;
}

/** A labelled control with either its error (announced) or its help line below it. */
export function FormField({ label, help, error, children, className }: FormFieldProps) {
  return (
    <label className={cx("k-field", error ? "k-field-invalid" : false, className)}>
      <span className="k-label">{label}</span>
      {children}
      {error ? (
        <span className="k-error" role="alert">
          {error}
        </span>
      ) : (
        help && <span className="k-help">{help}</span>
      )}
    </label>
  );
}

export interface TextInputProps extends InputHTMLAttributes<HTMLInputElement> {
  mono?: boolean;
  ref?: Ref<HTMLInputElement>;
}

export function TextInput({ className, mono = false, ...rest }: TextInputProps) {
  return <input {...rest} className={cx("k-input", mono && "k-mono", className)} />;
}

export interface TextAreaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  mono?: boolean;
  ref?: Ref<HTMLTextAreaElement>;
}

export function TextArea({ className, mono = false, ...rest }: TextAreaProps) {
  return <textarea {...rest} className={cx("k-input", "k-textarea", mono && "k-mono", className)} />;
}

export interface SelectProps extends SelectHTMLAttributes<HTMLSelectElement> {
  children?: ReactNode;
  ref?: Ref<HTMLSelectElement>;
}

/** A native select with the kit's own chevron in place of the system arrow. */
export function Select({ className, children, ...rest }: SelectProps) {
  return (
    <span className={cx("k-select", className)}>
      <select {...rest} className="k-input k-select-el">
        {children}
      </select>
      <Icon name="chevron-down" size={14} className="k-select-chevron" />
    </span>
  );
}
