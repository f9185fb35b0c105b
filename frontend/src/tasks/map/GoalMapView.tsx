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
import { Button } from "../../kit";
import { invoke } from "../../transport";
import { prefersReducedMotion } from "../drag/dragEngine";
import type { GoalMapInputs } from "../page/taskHost";
import { localToday } from "../taskApi";
import type { Task, TaskList } from "../types";
import { paletteColour } from "../report/palette";
import { applyOffsets, moveNode, pruneOffsets, pushApart, readStored, tidyOffsets, writeStored, type Offsets } from "./mindOffsets";
import { linkDrawing, neighbour, place, type Arrow, type PlacedNode } from "./mindPlace";
import { canvasMeasure, sizeTree } from "./mindSize";
import { allTasksTree, goalTree, toggleFold, type Folds, type MapTask, type SubLists, type Tree } from "./mindTree";
import { cullWindow, fit, keyPan, renewWindow, visibleRect, wheel, zoomAbout, zoomStep, ZOOM_LEAST, ZOOM_MOST, type Transform } from "./mindView";
import "./mindMap.css";

export const NOT_KEPT = "The places could not be kept. They stay until you leave this goal.";
const ASK_GROUP = 20;
const FIRST_WAIT_MS = 800;
const DRAG_START_PX = 4;
const PAN_START_PX = 5;
const CULL_ABOVE = 80;
const HELD_STEP = 12;
const HELD_STEP_FAR = 48;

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
    "Use the arrow keys to move between tasks. Enter opens a task, Space folds or opens a branch, D marks a task done, and Escape goes back. Plus, minus and 0 zoom and fit the map.";
  return goalMap
    ? `${base} In a goal's map, drag a task to move it with its sub-tasks, or hold Alt to move only that one. M picks a task up so the arrow keys move it, and Enter puts it down.`
    : base;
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

export function GoalMapView(inputs: GoalMapInputs) {
  const { tasks, categories, ready, failed, version, panelTaskId, finishingIds, memory, goal, notice } = inputs;
  const goalId = goal?.id ?? null;
  const goalMap = goal !== null;
  const [folds, setFolds] = useState<Folds>(memory.folds ?? {});
  const [drag, setDrag] = useState<Drag | null>(null);
  const [held, setHeld] = useState<string | null>(null);
  const [current, setCurrent] = useState("root");
  const [live, setLive] = useState("");
  const [view, setViewState] = useState<Transform | null>(memory.view ?? null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const [firstWaitOver, setFirstWaitOver] = useState(Boolean(memory.seen));
  const autoFit = useRef(!memory.view);
  const frame = useRef<HTMLDivElement>(null);
  const measurer = useMemo(() => canvasMeasure(), []);
  const cull = useRef<ReturnType<typeof cullWindow> | null>(null);
  const swallowClickUntil = useRef(0);

  const setView = useCallback(
    (next: Transform) => {
      memory.view = next;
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
  const tree = useMemo(() => {
    const choices = { folds, draftFor: null, subs };
    return goal ? goalTree(goal, tasks, choices) : allTasksTree(tasks, categories, choices);
  }, [goal, tasks, categories, folds, subs]);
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
  const shown = useMemo(() => {
    if (!goalMap) return base;
    return applyOffsets(base, drag ? moveNode(offsets, tree, drag.key, drag.dx, drag.dy, drag.alone) : offsets);
  }, [goalMap, base, offsets, drag, tree]);

  const drawn = ready && firstWaitOver && tree.length > 0 && (goalId === null || loaded);
  const shape = !drawn ? "wait" : tree.length === 1 ? "empty" : "map";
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
    setView(fit(shown.box, size, { least: 0.7, most: 1 }));
  }, [shown.box, size, setView]);

  const t = view ?? { x: size.w / 2, y: size.h / 2, k: 1 };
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
    setView(zoomStep(t, direction, { x: size.w / 2, y: size.h / 2 }));
  };
  const fitNow = () => {
    autoFit.current = true;
    setView(fit(shown.box, size, { least: ZOOM_LEAST, most: 1 }));
  };

  const focusNode = (key: string) => {
    setCurrent(key);
    frame.current?.querySelector<HTMLElement>(`[data-key="${CSS.escape(key)}"]`)?.focus();
  };
  const fold = (n: PlacedNode) => {
    if (!n.foldable) return;
    stopFitting();
    const next = toggleFold(folds, n);
    memory.folds = next as Record<string, boolean>;
    setFolds(next);
  };
  const activate = (n: PlacedNode) => {
    setCurrent(n.key);
    if (n.kind === "category") fold(n);
    else if (n.task) inputs.open(n.task as Task);
  };
  const putDown = (key: string) => {
    setHeld(null);
    dropAt(key, offsets, false);
    setLive("Put down. The place is kept.");
  };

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
    } else if ((e.key === "m" || e.key === "M") && goalMap && n.kind !== "draft") {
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
    const dragging = node !== null && goalMap && node.kind !== "draft";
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

  const onWheel = (e: ReactWheelEvent) => {
    stopFitting();
    const rect = frame.current!.getBoundingClientRect();
    const read = wheel(e);
    if ("zoom" in read) setView(zoomAbout(t, t.k * read.zoom, { x: e.clientX - rect.left, y: e.clientY - rect.top }));
    else setView({ ...t, x: t.x + read.pan.x, y: t.y + read.pan.y });
  };

  if (shape === "wait") return <div ref={frame} className="tk-mm tk-mm-wait" aria-busy="true" />;
  if (tree.length === 1 && !failed) {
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
  if (tree.length === 1) return <div ref={frame} className="tk-mm" />;

  const rect = visibleRect(t, size);
  if (renewWindow(cull.current, rect)) cull.current = cullWindow(rect);
  const win = cull.current!;
  const near = (n: { x: number; y: number; w: number; h: number }) =>
    n.x < win.x1 && n.x + n.w > win.x0 && n.y < win.y1 && n.y + n.h > win.y0;
  const panelKey = panelTaskId === null ? null : shown.nodes.find((n) => n.task?.id === panelTaskId)?.key ?? null;
  const culled = shown.nodes.length > CULL_ABOVE;
  const nodes = culled ? shown.nodes.filter((n) => near(n) || n.key === current || n.key === panelKey) : shown.nodes;
  const drawnKeys = new Set(nodes.map((n) => n.key));
  const links = culled
    ? shown.links.filter((l) => drawnKeys.has(l.key) || drawnKeys.has(l.parentKey))
    : shown.links;
  const currentKey = shown.byKey.has(current) ? current : shown.nodes[0].key;
  const label = goalMap ? `Mind Map of the goal ${goal.name}` : "Mind Map of your open tasks";
  const still = prefersReducedMotion();

  return (
    <div
      ref={frame}
      className="tk-mm"
      tabIndex={0}
      aria-label="Mind map"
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
        {goalMap && Object.keys(offsets).length > 0 && (
          <Button size="sm" variant="quiet" title="Put every node back where the map places it" onClick={resetLayout}>
            Reset layout
          </Button>
        )}
      </div>
      <div
        className={`tk-mm-plane${still ? "" : " tk-mm-moving"}`}
        role="tree"
        aria-label={label}
        aria-describedby="tk-mm-about"
        style={{ transform: `translate(${t.x}px, ${t.y}px) scale(${t.k})` }}
      >
        <svg className="tk-mm-links" width="1" height="1" aria-hidden="true">
          {links.map((link) => {
            const d = linkDrawing(link);
            return (
              <path
                key={link.key}
                d={d.d}
                transform={`translate(${d.x} ${d.y}) scale(${d.sx} ${d.sy})`}
                vectorEffect="non-scaling-stroke"
                style={{ stroke: paletteColour(link.colour) }}
              />
            );
          })}
        </svg>
        {nodes.map((n) => {
          const done = n.task ? n.task.status === "done" || finishingIds.includes(n.task.id) : false;
          const classes = [
            "tk-mm-node",
            `tk-mm-${n.kind}`,
            n.side === "left" ? "tk-mm-left" : "tk-mm-right",
            done && "tk-mm-done",
            n.key === panelKey && "tk-mm-on",
            goalMap && n.kind !== "draft" && "tk-mm-grab",
            (held === n.key || drag?.key === n.key) && "tk-mm-held",
          ].filter(Boolean);
          const full = n.lines.join(" ");
          return (
            <div
              key={n.key}
              data-key={n.key}
              role="treeitem"
              className={classes.join(" ")}
              style={{ left: n.x, top: n.y, width: n.w, height: n.h, ["--mm-colour" as string]: paletteColour(n.colour) }}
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
              }}
              onKeyDown={(e) => onNodeKey(n, e)}
            >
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
