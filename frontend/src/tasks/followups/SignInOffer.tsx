// The one-time offer, after a reminder is set, to open the application at sign-in (reminders only arrive while it
// runs); and the host of "tasks-added", which tells the page and, for a task with a reminder, the offer.
import "./followups.css";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../kit";
import { useBackendEvent } from "../../frame/useBackendEvent";
import { invoke } from "../../transport";
import { readChoice, writeChoice } from "../page/storedChoice";
import { plainSentence } from "../plainSentence";
import { notifyTasksChanged } from "../taskApi";
import { notifyReminderSet, REMINDER_SET } from "./followUpOps";

const OFFERED = "vx-login-offered";
const DONE_MS = 7000;

const hasReminder = (payload: unknown) =>
  !!payload && typeof payload === "object" && (payload as { reminder?: unknown }).reminder === true;

export function SignInOffer({ onReload }: { onReload(): void }) {
  const [shown, setShown] = useState(false);
  const [status, setStatus] = useState("");
  const [problem, setProblem] = useState("");
  const checking = useRef(false);

  useEffect(() => {
    const check = async () => {
      if (checking.current || readChoice(OFFERED, ["1", "0"] as const, "0") === "1") return;
      if (document.visibilityState !== "visible") {
        const once = () => {
          if (document.visibilityState !== "visible") return;
          document.removeEventListener("visibilitychange", once);
          void check();
        };
        document.addEventListener("visibilitychange", once);
        return;
      }
      checking.current = true;
      try {
        const supported = await invoke<boolean>("login_item_supported").catch(() => false);
        const on = await invoke<boolean>("get_login_item").catch(() => true);
        if (supported === true && on === false) {
          writeChoice(OFFERED, "1");
          setShown(true);
        }
      } finally {
        checking.current = false;
      }
    };
    const request = () => void check();
    window.addEventListener(REMINDER_SET, request);
    return () => window.removeEventListener(REMINDER_SET, request);
  }, []);

  useBackendEvent<unknown>("tasks-added", (payload) => {
    onReload();
    notifyTasksChanged();
    if (hasReminder(payload)) notifyReminderSet();
  });

  if (!shown) return null;
  const yes = async () => {
    setProblem("");
    try {
      await invoke("set_login_item_enabled", { enabled: true });
      window.dispatchEvent(new Event("vx-login-item-changed"));
      setStatus("Done. Voxmere will open when you sign in. You can change this in Settings.");
      window.setTimeout(() => setShown(false), DONE_MS);
    } catch (reason) {
      setProblem(plainSentence(reason, "That could not be turned on. You can try again in Settings."));
    }
  };
  return (
    <section className="fu-signin" aria-label="Open when you sign in">
      {status ? (
        <p role="status">{status}</p>
      ) : (
        <>
          <p>Reminders only arrive while Voxmere is open. Open it when you sign in?</p>
          <Button size="sm" variant="primary" onClick={() => void yes()}>
            Yes, open at sign in
          </Button>
          <Button size="sm" variant="quiet" onClick={() => setShown(false)}>
            Not now
          </Button>
          {problem && <p role="alert">{problem}</p>}
        </>
      )}
    </section>
  );
}
