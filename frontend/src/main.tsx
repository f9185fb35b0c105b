// The entry of every window: marks the platform, picks the window's view from its address, starts the theme in
// the main window only, follows key saves in the windows that show replies, reports content-security-policy
// violations, asks for the person's clock and renders the view inside the crash boundary.
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { CrashBoundary } from "./CrashBoundary";
import { startTheme } from "./theme";
import { startAssistantChanges } from "./tasks/assistantChanges";
import { startReminderTexts } from "./tasks/followups/reminderTexts";
import { loadClock } from "./state/clock";
import { startKeySaves } from "./state/keySaves";
import { invoke } from "./transport";
import { windowKindFromQuery, type WindowKind } from "./windowKind";
import { MainWindow } from "./main/MainWindow";
import { NotePopupView } from "./windows/NotePopupView";
import { OverlayView } from "./windows/OverlayView";
import { PalettePage } from "./palette/PalettePage";
import { TaskAddView } from "./windows/TaskAddView";
import "./styles/fonts.css";
import "./styles/tokens.css";
import "./styles/base.css";
import "./styles/crash.css";

const VIEWS: Record<WindowKind, ComponentType> = {
  palette: PalettePage,
  taskadd: TaskAddView,
  notepopup: NotePopupView,
  overlay: OverlayView,
  main: MainWindow,
};

function reportCspViolation(event: SecurityPolicyViolationEvent): void {
  invoke("log_csp_violation", {
    directive: event.effectiveDirective,
    blocked: event.blockedURI,
    source: `${event.sourceFile}:${event.lineNumber}`,
  }).catch(() => {});
}

function start(): void {
  document.documentElement.setAttribute("data-platform", "mac");
  const kind = windowKindFromQuery(window.location.search);
  if (kind === "main") {
    startTheme();
    startReminderTexts();
    startAssistantChanges();
  }
  if (kind === "main" || kind === "taskadd") startKeySaves();
  document.addEventListener("securitypolicyviolation", reportCspViolation);
  const View = VIEWS[kind];
  // The clock is asked first, so that no time of day is ever shown in the other one.
  void loadClock().finally(() =>
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <CrashBoundary>
          <View />
        </CrashBoundary>
      </StrictMode>,
    ),
  );
}

start();
