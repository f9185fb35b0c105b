// The Tasks page's mind map: with a goal chosen in the goal filter, the goal in the centre with its open tasks and
// their sub-tasks, arranged by the person and kept per goal; else all open tasks grouped by category. It loads the
// goal's stored arrangement and the sub-task lists (20 at a time, once per page version), lays the tree out
// (mindTree, mindSize, mindPlace, mindOffsets) and draws it in a pannable, zoomable plane (mindView). Nodes are
// dragged, or picked up with M and moved with the arrow keys, only in a goal's map.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type WheelEvent as ReactWheelEvent,
} from "react";
import { Button, Icon, isFieldEnter } from "../../kit";
import { invoke } from "../../transport";
import { prefersReducedMotion } from "../drag/dragEngine";
import type { GoalMapInputs } from "../page/taskHost";
import { plainSentence } from "../plainSentence";
import { localToday, taskApi } from "../taskApi";
import type { Task, TaskList } from "../types";
import { paletteColour } from "../report/palette";
import { applyOffsets, moveNode, pruneOffsets, pushApart, readStored, tidyOffsets, writeStored, type Offsets } from "./mindOffsets";
import { LEAVE_MS, motionBetween, NEW_FOR_MS, originAt, type Ghost } from "./mindMotion";
import { fallbackKey, linkDrawing, neighbour, place, type Arrow, type Layout, type PlacedNode, type Point } from "./mindPlace";
import { canvasMeasure, sizeTree } from "./mindSize";
import { allTasksTree, goalTree, hasEmptySlot, isOpen, noSubtaskReason, oneTaskTree, toggleFold, type Folds, type MapTask, type SubLists, type Tree } from "./mindTree";
import { cullWindow, fit, keyPan, renewWindow, reveal, visibleRect, wheel, zoomAbout, zoomStep, ZOOM_LEAST, ZOOM_MOST, type Transform } from "./mindView";
import "./mindMap.css";

export const NOT_KEPT = "The places could not be kept. They stay until you leave this goal.";
export const FOCUS_KEY = "vx-tasks-mindmap-focus";
const SUB_FAILED = "That sub-task could not be added. Try again.";
const NO_TASKS: MapTask[] = [];
const ASK_GROUP = 20;
const FIRST_WAIT_MS = 800;
const DRAG_START_PX = 4;
const PAN_START_PX = 5;
const CULL_ABOVE = 80;
const HELD_STEP = 12;
const HELD_STEP_FAR = 48;
const KEEP_PLACE_MS = 800;

const STATUS_WORDS: Record<string, string> = {
  todo: "To do",
  in_progress: "In progress",
  waiting: "Waiting",
  done: "Done",
  someday: "Someday",
};
const PRIORITY_WORDS: Record<string, string> = { low: "Low priority", medium: "Medium priority", high: "High priority" };
const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function nodeLabel(n: PlacedNode): string {
  if (n.kind === "root") return `Open tasks, ${counted(n.total, "category", "categories")}`;
  if (n.kind === "category") return `${n.title}, category, ${counted(n.total, "task", "tasks")}`;
  if (n.kind === "draft") return "New sub-task";
  if (n.kind === "centre" && !n.task) return `${n.title}, goal, ${counted(n.total, "task", "tasks")}`;
  const task = n.task!;
  const parts = [n.title];
  if (n.kind === "sub") parts.push("sub-task");
  if (STATUS_WORDS[task.status]) parts.push(STATUS_WORDS[task.status]);
  if (task.priority && PRIORITY_WORDS[task.priority]) parts.push(PRIORITY_WORDS[task.priority]);
  if (n.kind !== "sub" && task.subtaskCount > 0) {
    parts.push(`${task.subtaskCount - task.openSubtasks} of ${task.subtaskCount} sub-tasks done`);
  }
  return parts.join(", ");
}

export function mapDescription(goalMap: boolean): string {
  const base =
    "Use the arrow keys to move between tasks. Enter opens a task, Space folds or opens a branch, F puts a task at the center, A adds a sub-task, D marks a task done, and Escape goes back. Plus, minus and 0 zoom and fit the map.";
  return goalMap
    ? `${base} In a goal's map, drag a task to move it with its sub-tasks, or hold Alt to move only that one. M picks a task up so the arrow keys move it, and Enter puts it down.`
    : base;
}

const DOT_SPACING = 28;
const DOTS_HIDDEN_BELOW = 9;

/** The background's dots, 28 px apart at zoom 1, moving and scaling with the map; none when closer than 9 px. */
function dotsOf(t: Transform) {
  const spacing = DOT_SPACING * t.k;
  if (spacing < DOTS_HIDDEN_BELOW) return undefined;
  return {
    backgroundImage: "radial-gradient(circle, var(--line-strong) 1px, transparent 1.2px)",
    backgroundSize: `${spacing}px ${spacing}px`,
    backgroundPosition: `${t.x}px ${t.y}px`,
  };
}

interface Drag {
  key: string;
  dx: number;
  dy: number;
  alone: boolean;
}

/** Asks for the sub-task lists of the tree's tasks with open sub-tasks, once per page version, 20 at a time. */
function useSubtaskLoads(tree: Tree, version: number, memory: GoalMapInputs["memory"], setSubs: (f: (s: SubLists) => SubLists) => void) {
  const asked = useRef(new Map<number, number>());
  const wantedKey = tree
    .filter((n) => n.kind === "task" && n.task && n.task.openSubtasks > 0)
    .map((n) => n.task!.id)
    .join(",");
  useEffect(() => {
    const ids = wantedKey ? wantedKey.split(",").map(Number).filter((id) => asked.current.get(id) !== version) : [];
    if (ids.length === 0) return;
    for (const id of ids) asked.current.set(id, version);
    const today = localToday();
    void (async () => {
      for (let at = 0; at < ids.length; at += ASK_GROUP) {
        await Promise.all(
          ids.slice(at, at + ASK_GROUP).map((id) =>
            invoke<TaskList>("task_list", { filter: { view: "all", parentId: id }, today }).then(
              (list) =>
                setSubs((known) => {
                  const next = { ...known, [id]: list.rows as MapTask[] };
                  memory.subs = next as Record<number, Task[]>;
                  return next;
                }),
              () => asked.current.delete(id),
            ),
          ),
        );
      }
    })();
  }, [wantedKey, version, memory, setSubs]);
}

/** The goal's stored arrangement, read again whenever the goal is chosen anew; `loaded` once it is known. */
function useStoredOffsets(goalId: number | null, onGoalChange: () => void) {
  const [offsets, setOffsets] = useState<Offsets>({});
  const [loaded, setLoaded] = useState<number | null | undefined>(undefined);
  const changed = useRef(onGoalChange);
  changed.current = onGoalChange;
  useEffect(() => {
    setOffsets({});
    changed.current();
    if (goalId === null) {
      setLoaded(null);
      return;
    }
    setLoaded(undefined);
    let alive = true;
    invoke<unknown>("map_layout_get", { goalId }).then(
      (answer) => {
        if (!alive) return;
        setOffsets(readStored(answer));
        setLoaded(goalId);
      },
      () => alive && setLoaded(goalId),
    );
    return () => {
      alive = false;
    };
  }, [goalId]);
  return { offsets, setOffsets, loaded: loaded === goalId };
}

function readFocus(): number | null {
  try {
    const id = Number(localStorage.getItem(FOCUS_KEY));
    return Number.isInteger(id) && id > 0 ? id : null;
  } catch {
    return null;
  }
}
function writeFocus(id: number | null): void {
  try {
    localStorage.setItem(FOCUS_KEY, id === null ? "" : String(id));
  } catch {
    // the focus then lasts only while the view stays open
  }
}

interface Focused {
  task: MapTask;
  subtasks: MapTask[];
}

/** The task in focus, kept in local storage and read again at every page version; null ends the focus. */
function useFocus(version: number) {
  const [focusId, setFocusIdState] = useState<number | null>(readFocus);
  const [loaded, setLoaded] = useState<Focused | null>(null);
  const firstLoad = useRef(true);
  const setFocusId = useCallback((id: number | null) => {
    writeFocus(id);
    setFocusIdState(id);
    if (id === null) setLoaded(null);
  }, []);
  useEffect(() => {
    if (focusId === null) return;
    let alive = true;
    // "First" is the first answer used since the view opened: an answer dropped because the page's version moved
    // on meanwhile does not count, so a task done before the view opened still ends the focus.
    const first = firstLoad.current;
    taskApi.get(focusId).then(
      (detail) => {
        if (!alive) return;
        if (first) firstLoad.current = false;
        const t = detail.task;
        if (t.parentId != null || t.status === "removed" || t.status === "someday" || (first && t.status === "done")) {
          setFocusId(null);
          return;
        }
        setLoaded({ task: t, subtasks: detail.subtasks.filter((s) => s.status !== "removed") });
      },
      () => alive && setFocusId(null),
    );
    return () => {
      alive = false;
    };
  }, [focusId, version, setFocusId]);
  return { focusId, loaded, setFocusId };
}

export function GoalMapView(inputs: GoalMapInputs) {
  const { tasks, categories, ready, failed, version, panelTaskId, finishingIds, memory, goal, notice } = inputs;
  const goalId = goal?.id ?? null;
  const goalMap = goal !== null;
  const [folds, setFolds] = useState<Folds>(memory.folds ?? {});
  const [draftFor, setDraftFor] = useState<number | null>(null);
  const [draftText, setDraftText] = useState("");
  const [saving, setSaving] = useState(false);
  const { focusId, loaded: focusLoaded, setFocusId } = useFocus(version);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [held, setHeld] = useState<string | null>(null);
  const [current, setCurrent] = useState("root");
  const [live, setLive] = useState("");
  const [view, setViewState] = useState<Transform | null>(memory.view ?? null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const [firstWaitOver, setFirstWaitOver] = useState(Boolean(memory.seen));
  const autoFit = useRef(!memory.view);
  const glideFits = useRef(false);
  const kept = useRef<{ key: string; x: number; y: number; at: number } | null>(null);
  const frame = useRef<HTMLDivElement>(null);
  const measurer = useMemo(() => canvasMeasure(), []);
  const cull = useRef<ReturnType<typeof cullWindow> | null>(null);
  const swallowClickUntil = useRef(0);

  const [glide, setGlide] = useState(false);
  // A change asked for (fit, zoom tools, reveal) glides; one that follows the pointer or the wheel does not.
  const setView = useCallback(
    (next: Transform, glides = false) => {
      memory.view = next;
      setGlide(glides && !prefersReducedMotion());
      setViewState(next);
    },
    [memory],
  );
  const { offsets, setOffsets, loaded } = useStoredOffsets(goalId, () => {
    setDrag(null);
    setHeld(null);
    autoFit.current = true;
  });

  const [subs, setSubs] = useState<SubLists>(memory.subs ?? {});
  const focusTask =
    focusId === null ? null : (tasks.find((t) => t.id === focusId && t.parentId == null && isOpen(t)) ?? focusLoaded?.task ?? null);
  const focusSubs = focusId === null ? NO_TASKS : (focusLoaded?.subtasks ?? subs[focusId] ?? NO_TASKS);
  const tree = useMemo(() => {
    if (focusId !== null) return focusTask ? oneTaskTree(focusTask, focusSubs, draftFor) : [];
    const choices = { folds, draftFor, subs };
    return goal ? goalTree(goal, tasks, choices) : allTasksTree(tasks, categories, choices);
  }, [focusId, focusTask, focusSubs, goal, tasks, categories, folds, subs, draftFor]);
  useSubtaskLoads(tree, version, memory, setSubs);
  const waiting = tree.some((n) => n.kind === "task" && n.task && n.task.openSubtasks > 0 && !subs[n.task.id]);

  useEffect(() => {
    if (firstWaitOver) return;
    const over = () => {
      memory.seen = true;
      setFirstWaitOver(true);
    };
    if (!waiting) return over();
    const timer = window.setTimeout(over, FIRST_WAIT_MS);
    return () => window.clearTimeout(timer);
  }, [firstWaitOver, waiting, memory]);

  const sizes = useMemo(() => sizeTree(tree, measurer.measure), [tree, measurer]);
  const base = useMemo(() => place(tree, sizes), [tree, sizes]);
  const arranging = goalMap && focusId === null;
  const shown = useMemo(() => {
    if (!arranging) return base;
    return applyOffsets(base, drag ? moveNode(offsets, tree, drag.key, drag.dx, drag.dy, drag.alone) : offsets);
  }, [arranging, base, offsets, drag, tree]);

  useLayoutEffect(() => {
    const hold = kept.current;
    kept.current = null;
    const n = hold && performance.now() - hold.at < KEEP_PLACE_MS ? shown.byKey.get(hold.key) : undefined;
    if (!hold || !n || !view) return;
    const dx = hold.x - ((n.x + n.w / 2) * view.k + view.x), dy = hold.y - ((n.y + n.h / 2) * view.k + view.y);
    if (Math.abs(dx) > 0.5 || Math.abs(dy) > 0.5) setView({ ...view, x: view.x + dx, y: view.y + dy }, true);
    // Only a new layout moves the kept node.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown]);

  const drawn = ready && firstWaitOver && tree.length > 0 && (goalId === null || loaded);
  const shape = !drawn ? "wait" : tree.length === 1 ? "empty" : "map";

  // Between two drawn layouts, new nodes grow out of their ancestor and gone ones stay a moment as ghosts.
  const still = prefersReducedMotion();
  const lastDrawn = useRef<Layout | null>(null);
  const entered = useRef(new Map<string, { from: Point; at: number }>());
  const ghosts = useMemo(() => {
    const now = performance.now();
    for (const [key, e] of entered.current) if (now - e.at >= NEW_FOR_MS || !shown.byKey.has(key)) entered.current.delete(key);
    if (still) return [];
    const motion = motionBetween(lastDrawn.current, shown);
    for (const [key, from] of motion.entering) entered.current.set(key, { from, at: now });
    return motion.leaving;
  }, [shown, still]);
  useEffect(() => {
    lastDrawn.current = shape === "map" ? shown : null;
  }, [shape, shown]);
  const [ghostsGone, setGhostsGone] = useState<readonly Ghost[] | null>(null);
  useEffect(() => {
    if (ghosts.length === 0) return;
    const timer = window.setTimeout(() => setGhostsGone(ghosts), LEAVE_MS);
    return () => window.clearTimeout(timer);
  }, [ghosts]);
  const leaving = ghostsGone === ghosts ? [] : ghosts;
  // Once the new nodes are no longer new, draw again so a node redrawn later (culling) does not grow anew.
  const [, settle] = useState(0);
  useEffect(() => {
    if (entered.current.size === 0) return;
    const timer = window.setTimeout(() => settle((n) => n + 1), NEW_FOR_MS);
    return () => window.clearTimeout(timer);
  }, [shown]);
  const enteringFrom = (key: string) => {
    const e = entered.current.get(key);
    return e && performance.now() - e.at < NEW_FOR_MS ? e.from : undefined;
  };
  useLayoutEffect(() => {
    const el = frame.current;
    if (!el) return;
    const measure = () => setSize({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const watcher = new ResizeObserver(measure);
    watcher.observe(el);
    return () => watcher.disconnect();
  }, [shape]);

  useLayoutEffect(() => {
    if (!autoFit.current || size.w === 0) return;
    setView(fit(shown.box, size, { least: 0.7, most: 1 }), memory.seen === true && glideFits.current);
    glideFits.current = true;
  }, [shown.box, size, setView, memory]);

  const t = view ?? { x: size.w / 2, y: size.h / 2, k: 1 };
  const panelInset = panelTaskId !== null ? Math.min(392, size.w) + 16 : 0;
  const stopFitting = () => {
    autoFit.current = false;
  };

  const commit = (next: Offsets) => {
    const kept = pruneOffsets(tidyOffsets(next, tree), new Set(tree.map((n) => n.key)));
    setOffsets(kept);
    if (goalId === null) return;
    invoke("map_layout_save", { goalId, layout: writeStored(kept) }).catch(() => notice(NOT_KEPT));
  };
  const dropAt = (key: string, moved: Offsets, alone: boolean) => commit(pushApart(tidyOffsets(moved, tree), base, tree, key, alone));

  const resetLayout = () => {
    if (goalId === null) return;
    const previous = offsets;
    setHeld(null);
    setOffsets({});
    autoFit.current = true;
    invoke("map_layout_reset", { goalId }).then(
      () =>
        notice("Layout reset.", () => {
          invoke("map_layout_save", { goalId, layout: writeStored(previous) }).then(
            () => setOffsets(previous),
            () => notice(NOT_KEPT),
          );
        }),
      () => notice(NOT_KEPT),
    );
  };

  const zoomBy = (direction: 1 | -1) => {
    stopFitting();
    setView(zoomStep(t, direction, { x: (size.w - panelInset) / 2, y: size.h / 2 }), true);
  };
  const fitNow = () => {
    autoFit.current = true;
    setView(fit(shown.box, size, { least: ZOOM_LEAST, most: 1 }), true);
  };

  // In a culled map the node to focus may be drawn only once it is current: it then takes the focus after that
  // drawing, so the keyboard focus never falls out of the map.
  const focusWhenDrawn = useRef<string | null>(null);
  const focusDrawn = (key: string) => {
    const el = frame.current?.querySelector<HTMLElement>(`[data-key="${CSS.escape(key)}"]`);
    el?.focus({ preventScroll: true });
    return Boolean(el);
  };
  useLayoutEffect(() => {
    const key = focusWhenDrawn.current;
    focusWhenDrawn.current = null;
    if (key !== null) focusDrawn(key);
  });
  const revealNode = (key: string) => {
    const n = shown.byKey.get(key);
    if (!n) return;
    const moved = reveal(t, { x0: n.x, y0: n.y, x1: n.x + n.w, y1: n.y + n.h }, size, 24, panelInset);
    if (moved) {
      stopFitting();
      setView(moved, true);
    }
  };
  const focusNode = (key: string) => {
    setCurrent(key);
    if (!focusDrawn(key)) focusWhenDrawn.current = key;
    revealNode(key);
  };
  // Folding or opening a node's sub-task input keeps that node where it is on screen through the next layout.
  const keepPlace = (n: PlacedNode) => {
    kept.current = { key: n.key, x: (n.x + n.w / 2) * t.k + t.x, y: (n.y + n.h / 2) * t.k + t.y, at: performance.now() };
  };
  const fold = (n: PlacedNode) => {
    if (!n.foldable) return;
    stopFitting();
    keepPlace(n);
    const next = toggleFold(folds, n);
    memory.folds = next as Record<string, boolean>;
    setFolds(next);
  };
  const activate = (n: PlacedNode) => {
    setCurrent(n.key);
    if (n.kind === "category") fold(n);
    else if (n.task) inputs.open(n.task as Task);
  };
  const enterFocus = (n: PlacedNode) => {
    if (!n.task || n.kind !== "task") return;
    setDraftFor(null);
    setFocusId(n.task.id);
    autoFit.current = true;
    setCurrent(`t:${n.task.id}`);
    setLive(`Showing ${n.title} and its sub-tasks.`);
  };
  const leaveFocus = () => {
    if (focusId === null) return;
    const task = focusTask;
    setDraftFor(null);
    setFocusId(null);
    autoFit.current = true;
    const back = task ? [`t:${task.id}`, task.categoryId == null ? "cat:none" : `cat:${task.categoryId}`, "root"] : ["root"];
    window.setTimeout(() => focusNode(back.find((k) => frame.current?.querySelector(`[data-key="${CSS.escape(k)}"]`)) ?? "root"));
    setLive("Showing all your open tasks.");
  };
  const addSubtask = (n: PlacedNode) => {
    const why = noSubtaskReason(n);
    if (why) return notice(why);
    stopFitting();
    keepPlace(n);
    setDraftText("");
    setDraftFor(n.task!.id);
    window.setTimeout(() => frame.current?.querySelector<HTMLInputElement>(".tk-mm-draft input")?.focus());
  };
  const closeDraft = (toTask: boolean) => {
    const id = draftFor;
    setDraftFor(null);
    setDraftText("");
    if (toTask && id !== null) window.setTimeout(() => focusNode(shown.byKey.has(`t:${id}`) ? `t:${id}` : shown.nodes[0]?.key ?? "root"));
  };
  const saveDraft = async () => {
    const title = draftText.trim();
    if (!title || saving || draftFor === null) return;
    setSaving(true);
    try {
      await taskApi.create({ title, sourceText: title, parentId: draftFor, source: "typed" });
      setLive("Sub-task added.");
      setDraftText("");
      inputs.wrote();
    } catch (reason) {
      notice(plainSentence(reason, SUB_FAILED));
    } finally {
      setSaving(false);
    }
  };

  const putDown = (key: string) => {
    setHeld(null);
    dropAt(key, offsets, false);
    setLive("Put down. The place is kept.");
  };

  // The layout before this one, to find where the current node went when it left.
  const previousNodes = useRef(shown.byKey);
  useEffect(() => {
    previousNodes.current = shown.byKey;
  }, [shown]);
  const panelNodeKey = panelTaskId === null ? null : shown.nodes.find((n) => n.task?.id === panelTaskId)?.key ?? null;
  const revealed = useRef<string | null>(null);
  useEffect(() => {
    if (panelNodeKey === revealed.current) return;
    revealed.current = panelNodeKey;
    if (panelNodeKey) revealNode(panelNodeKey);
  });

  const onNodeKey = (n: PlacedNode, e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (held === n.key) {
      if (e.metaKey || e.ctrlKey) return;
      const arrow = e.key as Arrow;
      const step = e.shiftKey ? HELD_STEP_FAR : HELD_STEP;
      const moves: Record<string, [number, number]> = { ArrowUp: [0, -step], ArrowDown: [0, step], ArrowLeft: [-step, 0], ArrowRight: [step, 0] };
      if (moves[arrow]) {
        e.preventDefault();
        setOffsets(moveNode(offsets, tree, n.key, moves[arrow][0], moves[arrow][1], e.altKey));
        window.setTimeout(() => revealNode(n.key));
      } else if (e.key === "Enter" || e.key === " " || e.key === "Escape") {
        e.preventDefault();
        putDown(n.key);
      }
      return;
    }
    if (e.metaKey || e.ctrlKey || e.altKey) return;
    if (e.key.startsWith("Arrow")) {
      e.preventDefault();
      e.stopPropagation();
      focusNode(neighbour(shown, n.key, e.key as Arrow));
    } else if (e.key === "Enter") {
      e.preventDefault();
      activate(n);
    } else if (e.key === " ") {
      e.preventDefault();
      fold(n);
    } else if ((e.key === "d" || e.key === "D") && n.task) {
      inputs.tick(n.task as Task);
    } else if (e.key === "f" || e.key === "F") {
      enterFocus(n);
    } else if (e.key === "a" || e.key === "A") {
      addSubtask(n);
    } else if (e.key === "Escape" && focusId !== null) {
      leaveFocus();
    } else if ((e.key === "m" || e.key === "M") && arranging && n.kind !== "draft") {
      stopFitting();
      setHeld(n.key);
      setLive(`Moving ${n.title}. The arrow keys move it, Shift moves it further, Alt moves only this one. Enter or Escape puts it down.`);
    }
  };

  const onViewKey = (e: KeyboardEvent) => {
    if (e.metaKey || e.ctrlKey || e.altKey || (e.target as HTMLElement).closest("input")) return;
    if (e.key === "+" || e.key === "=") zoomBy(1);
    else if (e.key === "-" || e.key === "_") zoomBy(-1);
    else if (e.key === "0") fitNow();
    else if (e.key === "Escape" && focusId !== null) leaveFocus();
    else if (e.key.startsWith("Arrow") && e.target === e.currentTarget) {
      e.preventDefault();
      stopFitting();
      const shift = keyPan(e.key as Arrow, e.shiftKey);
      setView({ ...t, x: t.x + shift.x, y: t.y + shift.y });
    }
  };

  // A press on the background (or on a node outside a goal's map) pans after 5 px; in a goal's map a press on a
  // node drags it after 4 px.
  const press = (e: PointerEvent, node: PlacedNode | null) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button, input")) return;
    const startX = e.clientX, startY = e.clientY, from = t;
    const dragging = node !== null && arranging && node.kind !== "draft";
    let started = false;
    const move = (ev: globalThis.PointerEvent) => {
      const dx = ev.clientX - startX, dy = ev.clientY - startY;
      if (!started && Math.hypot(dx, dy) < (dragging ? DRAG_START_PX : PAN_START_PX)) return;
      if (!started) {
        started = true;
        stopFitting();
        if (dragging) setCurrent(node.key);
      }
      if (dragging) setDrag({ key: node.key, dx: dx / from.k, dy: dy / from.k, alone: ev.altKey });
      else setView({ ...from, x: from.x + dx, y: from.y + dy });
    };
    const end = (ev: globalThis.PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      if (!started) return;
      swallowClickUntil.current = performance.now() + (dragging ? 80 : 60);
      if (dragging) {
        const dx = (ev.clientX - startX) / from.k, dy = (ev.clientY - startY) / from.k;
        setDrag(null);
        dropAt(node.key, moveNode(offsets, tree, node.key, dx, dy, ev.altKey), ev.altKey);
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };

  // The trackpad pinch of web views that send gesture events: the zoom at its start times its scale.
  const latest = useRef({ t, setView, stopFitting });
  latest.current = { t, setView, stopFitting };
  useEffect(() => {
    const el = frame.current;
    if (!el || !("ongesturestart" in window)) return;
    let startK = 1;
    const start = (e: Event) => {
      e.preventDefault();
      startK = latest.current.t.k;
      latest.current.stopFitting();
    };
    const change = (e: Event) => {
      e.preventDefault();
      const g = e as Event & { scale: number; clientX: number; clientY: number };
      const rect = el.getBoundingClientRect();
      latest.current.setView(zoomAbout(latest.current.t, startK * g.scale, { x: g.clientX - rect.left, y: g.clientY - rect.top }));
    };
    el.addEventListener("gesturestart", start);
    el.addEventListener("gesturechange", change);
    return () => {
      el.removeEventListener("gesturestart", start);
      el.removeEventListener("gesturechange", change);
    };
  }, [shape]);

  const onWheel = (e: ReactWheelEvent) => {
    stopFitting();
    const rect = frame.current!.getBoundingClientRect();
    const read = wheel(e);
    if ("zoom" in read) setView(zoomAbout(t, t.k * read.zoom, { x: e.clientX - rect.left, y: e.clientY - rect.top }));
    else setView({ ...t, x: t.x + read.pan.x, y: t.y + read.pan.y });
  };

  if (shape === "wait") return <div ref={frame} className="tk-mm tk-mm-wait" aria-busy="true" />;
  // With a task in focus its centre alone is a map: the task has no sub-task yet.
  if (tree.length === 1 && focusId === null && !failed) {
    return (
      <div ref={frame} className="tk-mm tk-mm-empty">
        <p className="tk-mm-empty-title">{goalMap ? "No open task in this goal." : "No open tasks yet."}</p>
        <p>
          {goalMap
            ? "Add a task to the goal, and it will grow here as a branch."
            : "Add your first task in the List, and it will grow here as a map."}
        </p>
      </div>
    );
  }
  if (tree.length === 1 && focusId === null) return <div ref={frame} className="tk-mm" />;

  const rect = visibleRect(t, size);
  if (renewWindow(cull.current, rect)) cull.current = cullWindow(rect);
  const win = cull.current!;
  const near = (n: { x: number; y: number; w: number; h: number }) =>
    n.x < win.x1 && n.x + n.w > win.x0 && n.y < win.y1 && n.y + n.h > win.y0;
  const panelKey = panelNodeKey;
  const culled = shown.nodes.length > CULL_ABOVE;
  const nodes = culled ? shown.nodes.filter((n) => near(n) || n.key === current || n.key === panelKey) : shown.nodes;
  const drawnKeys = new Set(nodes.map((n) => n.key));
  const links = culled
    ? shown.links.filter((l) => drawnKeys.has(l.key) || drawnKeys.has(l.parentKey))
    : shown.links;
  const currentKey = shown.byKey.has(current) ? current : fallbackKey(current, previousNodes.current, shown);
  const label =
    focusId !== null ? "Mind Map of one task and its sub-tasks" : goalMap ? `Mind Map of the goal ${goal.name}` : "Mind Map of your open tasks";

  return (
    <div
      ref={frame}
      className="tk-mm"
      tabIndex={0}
      aria-label="Mind map"
      style={dotsOf(t)}
      onKeyDown={onViewKey}
      onWheel={onWheel}
      onPointerDown={(e) => press(e, null)}
      onScroll={(e) => {
        e.currentTarget.scrollTop = 0;
        e.currentTarget.scrollLeft = 0;
      }}
    >
      <div className="tk-mm-tools" role="group" aria-label="Zoom the map">
        <Button size="sm" variant="quiet" onClick={() => zoomBy(-1)} disabled={t.k <= ZOOM_LEAST + 0.001}>
          Zoom out
        </Button>
        <Button size="sm" variant="quiet" onClick={() => zoomBy(1)} disabled={t.k >= ZOOM_MOST - 0.001}>
          Zoom in
        </Button>
        <Button size="sm" variant="quiet" aria-label="Fit the map to the window" title="Show all of the map" onClick={fitNow}>
          Fit
        </Button>
        {focusId !== null && (
          <Button size="sm" variant="quiet" icon="back" onClick={leaveFocus}>
            Back to all tasks
          </Button>
        )}
        {arranging && Object.keys(offsets).length > 0 && (
          <Button size="sm" variant="quiet" title="Put every node back where the map places it" onClick={resetLayout}>
            Reset layout
          </Button>
        )}
      </div>
      <div
        className={`tk-mm-plane${still ? "" : " tk-mm-moving"}${glide ? " tk-mm-glide" : ""}`}
        role="tree"
        aria-label={label}
        aria-describedby="tk-mm-about"
        style={{ transform: `translate(${t.x}px, ${t.y}px) scale(${t.k})` }}
      >
        <svg className="tk-mm-links" width="1" height="1" aria-hidden="true">
          {links.map((link) => {
            const d = linkDrawing(link);
            const from = enteringFrom(link.key);
            return (
              <g key={link.key} className={from ? "tk-mm-enter" : undefined} style={from ? { transformOrigin: `${from.x}px ${from.y}px` } : undefined}>
                <path
                  d={d.d}
                  transform={`translate(${d.x} ${d.y}) scale(${d.sx} ${d.sy})`}
                  vectorEffect="non-scaling-stroke"
                  style={{ stroke: paletteColour(link.colour) }}
                />
              </g>
            );
          })}
        </svg>
        {leaving
          .filter((ghost) => !culled || near(ghost.node))
          .map(({ node: g, to }) => (
            <div
              key={`ghost:${g.key}`}
              className={`tk-mm-node tk-mm-${g.kind} ${g.side === "left" ? "tk-mm-left" : "tk-mm-right"} tk-mm-ghost`}
              aria-hidden="true"
              style={{ left: g.x, top: g.y, width: g.w, height: g.h, transformOrigin: originAt(g, to), ["--mm-colour" as string]: paletteColour(g.colour) }}
            >
              {g.lines.map((line, i) => (
                <span key={i} className="tk-mm-line">
                  {line}
                </span>
              ))}
            </div>
          ))}
        {nodes.map((n) => {
          const done = n.task ? n.task.status === "done" || finishingIds.includes(n.task.id) : false;
          const from = enteringFrom(n.key);
          const classes = [
            "tk-mm-node",
            `tk-mm-${n.kind}`,
            n.side === "left" ? "tk-mm-left" : "tk-mm-right",
            done && "tk-mm-done",
            n.key === panelKey && "tk-mm-on",
            arranging && n.kind !== "draft" && "tk-mm-grab",
            (held === n.key || drag?.key === n.key) && "tk-mm-held",
            from && "tk-mm-enter",
          ].filter(Boolean);
          const full = n.lines.join(" ");
          return (
            <div
              key={n.key}
              data-key={n.key}
              role="treeitem"
              className={classes.join(" ")}
              style={{
                left: n.x,
                top: n.y,
                width: n.w,
                height: n.h,
                transformOrigin: from ? originAt(n, from) : undefined,
                ["--mm-colour" as string]: paletteColour(n.colour),
              }}
              tabIndex={n.key === currentKey ? 0 : -1}
              aria-level={n.level}
              aria-posinset={n.posinset}
              aria-setsize={n.setsize}
              aria-expanded={n.foldable ? !n.folded : undefined}
              aria-selected={n.key === panelKey}
              aria-label={nodeLabel(n)}
              title={full.endsWith("…") ? n.title : undefined}
              onPointerDown={(e) => {
                e.stopPropagation();
                press(e, n);
              }}
              onClick={(e) => {
                if (performance.now() < swallowClickUntil.current || (e.target as HTMLElement).closest("button")) return;
                activate(n);
              }}
              onFocus={(e) => {
                if (e.target !== e.currentTarget) return;
                if (held && held !== n.key) putDown(held);
                setCurrent(n.key);
                if (e.currentTarget.matches(":focus-visible")) revealNode(n.key);
              }}
              onDoubleClick={(e) => {
                if (!(e.target as HTMLElement).closest("button, input")) enterFocus(n);
              }}
              onKeyDown={(e) => onNodeKey(n, e)}
            >
              {n.kind === "draft" && (
                <input
                  aria-label="New sub-task"
                  placeholder="A sub-task, then Enter"
                  maxLength={120}
                  value={draftText}
                  onChange={(e) => setDraftText(e.target.value)}
                  onKeyDown={(e) => {
                    e.stopPropagation();
                    if (isFieldEnter(e)) void saveDraft();
                    else if (e.key === "Escape") closeDraft(true);
                  }}
                  onBlur={() => !draftText.trim() && closeDraft(false)}
                />
              )}
              {n.task && <span className={`tk-mm-status tk-mm-status-${n.task.status}`} aria-hidden="true" />}
              {n.task?.priority && (n.kind === "task" || n.kind === "centre") && (
                <span className="tk-mm-priority" aria-hidden="true">
                  !
                </span>
              )}
              {n.task?.goalId != null && (n.kind === "task" || n.kind === "centre") && !goalMap && (
                <span className="tk-mm-flag" aria-hidden="true">
                  <Icon name="flag" size={10} />
                </span>
              )}
              {n.lines.map((line, i) => (
                <span key={i} className="tk-mm-line">
                  {line}
                </span>
              ))}
              {n.foldable &&
                (n.folded ? (
                  <button
                    type="button"
                    className="tk-mm-pill"
                    tabIndex={n.key === currentKey ? 0 : -1}
                    aria-label={`Show the ${n.total} under ${n.title}`}
                    title={`Show the ${n.total} hidden`}
                    onClick={() => fold(n)}
                  >
                    +{n.total}
                  </button>
                ) : (
                  <button
                    type="button"
                    className="tk-mm-hide"
                    tabIndex={n.key === currentKey ? 0 : -1}
                    aria-label={`Hide what is under ${n.title}`}
                    title="Hide"
                    onClick={() => fold(n)}
                  >
                    –
                  </button>
                ))}
              {hasEmptySlot(n) && (
                <span className="tk-mm-slot">
                  <button
                    type="button"
                    tabIndex={n.key === currentKey ? 0 : -1}
                    aria-label={`Add a sub-task to ${n.title}`}
                    onClick={() => addSubtask(n)}
                  >
                    <Icon name="plus" size={11} />
                    Add a sub-task
                  </button>
                </span>
              )}
              {n.task && (
                <span className="tk-mm-options" role="group" aria-label={`Options for ${n.title}`}>
                  <button
                    type="button"
                    tabIndex={n.key === currentKey ? 0 : -1}
                    aria-label={`${done ? "Reopen" : "Mark done"}: ${n.title}`}
                    onClick={() => inputs.tick(n.task as Task)}
                  >
                    {done ? "Reopen" : "Done"}
                  </button>
                  {!done && (
                    <button type="button" tabIndex={n.key === currentKey ? 0 : -1} onClick={() => inputs.say(n.task as Task)}>
                      Say how it is going
                    </button>
                  )}
                  {noSubtaskReason(n) === null && (
                    <button
                      type="button"
                      tabIndex={n.key === currentKey ? 0 : -1}
                      aria-label={`Add a sub-task to ${n.title}`}
                      onClick={() => addSubtask(n)}
                    >
                      Add a sub-task
                    </button>
                  )}
                  {n.kind === "task" && (
                    <button type="button" tabIndex={n.key === currentKey ? 0 : -1} aria-label={`Focus on ${n.title}`} onClick={() => enterFocus(n)}>
                      Focus on this task
                    </button>
                  )}
                </span>
              )}
            </div>
          );
        })}
      </div>
      <p id="tk-mm-about" hidden>
        {mapDescription(goalMap)}
      </p>
      <div className="tk-mm-live" aria-live="polite">
        {live}
      </div>
    </div>
  );
}
