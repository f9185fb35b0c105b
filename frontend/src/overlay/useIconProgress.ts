// Today's progress for the floating icon: whether tasks are on, how many reminders wait, the last progress
// answer with its pace, and whether a full-screen application is in front (then the icon stays quiet).
import { useEffect, useRef, useState } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { useEventOrder } from "../frame/useEventOrder";
import { offsetNow, wallDate } from "../state/clock";
import { invoke } from "../transport";
import { dayWindow, paceAt, type IconProgress, type ProgressMode } from "./iconModel";

export const PROGRESS_REFRESH_MS = 60_000;
export const FULLSCREEN_CHECK_MS = 5_000;

function waitingCount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

function localMinute(): number {
  const now = wallDate();
  return now.getHours() * 60 + now.getMinutes();
}

export function useIconProgress(mode: ProgressMode) {
  const [tasksOn, setTasksOn] = useState(false);
  const [waiting, setWaiting] = useState(0);
  const [bump, setBump] = useState(0);
  const [progress, setProgress] = useState<IconProgress | null>(null);
  const [fullScreen, setFullScreen] = useState(false);
  const firstReading = useRef(true);
  const lastWaiting = useRef(0);
  const tasksOnOrder = useEventOrder();
  const waitingOrder = useEventOrder();

  const takeWaiting = (value: unknown) => {
    const count = waitingCount(value);
    if (!firstReading.current && count > 0 && count !== lastWaiting.current) setBump((b) => b + 1);
    firstReading.current = false;
    lastWaiting.current = count;
    setWaiting(count);
  };

  useEffect(() => {
    const newest = tasksOnOrder.ask();
    invoke<boolean>("get_tasks_enabled").then((on) => newest() && setTasksOn(on === true), () => {});
  }, [tasksOnOrder]);
  useBackendEvent<unknown>("tasks-enabled", (on) => {
    tasksOnOrder.heard();
    setTasksOn(on === true);
  });

  const refresh = () => {
    invoke<IconProgress>("icon_progress", { tzOffsetMinutes: offsetNow() }).then(setProgress, () => {});
  };
  const ringOn = tasksOn && mode !== "off";

  useEffect(() => {
    if (!tasksOn) {
      setWaiting(0);
      return;
    }
    const newest = waitingOrder.ask();
    invoke<unknown>("tasks_unhandled_count").then((count) => newest() && takeWaiting(count), () => {});
  }, [tasksOn]);
  useBackendEvent<{ count?: unknown } | null>("tasks-unhandled", (payload) => {
    if (!tasksOn) return;
    waitingOrder.heard();
    takeWaiting(payload?.count ?? 0);
    if (ringOn) refresh();
  });

  useEffect(() => {
    if (!ringOn) {
      setProgress(null);
      return;
    }
    refresh();
    const timer = window.setInterval(refresh, PROGRESS_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [ringOn]);

  const watchFullScreen = tasksOn && (waiting > 0 || mode !== "off");
  useEffect(() => {
    if (!watchFullScreen) {
      setFullScreen(false);
      return;
    }
    const check = () => invoke<boolean>("icon_fullscreen").then((on) => setFullScreen(on === true), () => {});
    check();
    const timer = window.setInterval(check, FULLSCREEN_CHECK_MS);
    return () => window.clearInterval(timer);
  }, [watchFullScreen]);

  const pace = mode === "pace" && progress ? paceAt(localMinute(), dayWindow(progress.quietStart, progress.quietEnd)) : null;
  return { tasksOn, waiting, bump, progress, pace, fullScreen };
}
