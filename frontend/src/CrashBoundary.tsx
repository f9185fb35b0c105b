// Catches a view that throws while rendering and puts the crash screen in its place. The error is held until the
// page reloads; the window and the backend carry on.
import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { BrandMark } from "./brand/BrandMark";
import { productName } from "./platform";
import { invoke } from "./transport";

interface Props {
  children: ReactNode;
}

interface State {
  error: { value: unknown } | null;
}

/** The text shown for a caught value: its message, or else its plain string form. */
export function errorText(value: unknown): string {
  const message = (value as { message?: unknown } | null | undefined)?.message;
  if (typeof message === "string" && message) return message;
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

export class CrashBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(value: unknown): State {
    return { error: { value } };
  }

  componentDidCatch(value: unknown, info: ErrorInfo): void {
    console.error("[voxmere] render crash:", value, info.componentStack);
  }

  render(): ReactNode {
    if (this.state.error) return <CrashScreen text={errorText(this.state.error.value)} />;
    return this.props.children;
  }
}

function CrashScreen({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    invoke("copy_text_to_clipboard", { text }).then(
      () => setCopied(true),
      () => {},
    );
  };
  return (
    <div className="crash" role="alert">
      <div className="crash-card">
        <BrandMark />
        <h1>This screen hit a problem</h1>
        <p>
          {productName} could not draw this page. Your dictations, notes and settings live on this device and are
          unaffected.
        </p>
        <button type="button" className="crash-btn" onClick={() => window.location.reload()}>
          Reload {productName}
        </button>
        <p className="crash-note">If it keeps happening, Settings → Diagnostics has a report you can send us.</p>
        <details className="crash-more">
          <summary>Technical details</summary>
          <pre className="crash-detail">{text}</pre>
          <button type="button" className="crash-copy" onClick={copy}>
            {copied ? "Copied" : "Copy"}
          </button>
        </details>
      </div>
    </div>
  );
}
