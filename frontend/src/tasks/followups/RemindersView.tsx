// The reminders page of the Tasks page: every reminder item in its groups, added, edited, paused, resumed,
// deleted or made a task in place, with one notice (and its Undo) at a time. Opened by "vx-open-reminders".
import "./followups.css";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Icon, Select, TextInput } from "../../kit";
import { invoke } from "../../transport";
import type { RepeatRule } from "../phrases/answer";
import {
  checkItem,
  countsLine,
  defaultWhen,
  formFromItem,
  GROUP_LABELS,
  groupItems,
  itemMenu,
  itemPatch,
  itemPreview,
  ITEM_NOTICE_MS,
  ITEM_TEXTS,
  newItemInput,
  removedSentence,
  REPEAT_CHOICES,
  scheduleLine,
  statusLine,
  type ItemForm,
  type ItemMenuId,
  type ReminderItem,
} from "../phrases/reminderItems";
import { plainSentence } from "../plainSentence";
import { localNow, localToday, notifyTasksChanged, offsetMinutes, taskApi } from "../taskApi";
import type { Task } from "../types";

interface ListReply {
  items: { task: Task; repeat: RepeatRule | null; nextDate: string | null; nextTime: string | null }[];
  on: number;
  paused: number;
}

const READ_FAILED = "Your reminders could not be read just now. Try again in a moment.";
const FAILED: Record<ItemMenuId, string> = {
  pause: "That could not be paused. Try again.",
  resume: "That could not be resumed. Try again.",
  delete: "That reminder could not be removed. Try again.",
  "make-task": "That could not be made a task. Try again.",
  edit: "That reminder could not be opened. Try again.",
};

export function itemOf(entry: ListReply["items"][number]): ReminderItem {
  const t = entry.task;
  return {
    id: t.id,
    title: t.title,
    status: t.status,
    dueDate: t.dueDate,
    dueTime: t.dueTime,
    paused: t.paused,
    repeat: entry.repeat,
    nextDate: entry.nextDate,
    nextTime: entry.nextTime,
    lastTakenLocal: t.lastTaken?.local ?? null,
  };
}

export function ItemEditor(props: { original: ItemForm | null; onSave(form: ItemForm): Promise<string | null>; onCancel(): void }) {
  const today = localToday();
  const [form, setForm] = useState<ItemForm>(
    () => props.original ?? { title: "", ...defaultWhen(today, localNow()), repeat: "none", every: "2" },
  );
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");
  const [asking, setAsking] = useState(false);
  const check = checkItem(form, props.original, today, localNow());
  const changed = !props.original || JSON.stringify(form) !== JSON.stringify(props.original);
  const save = async () => {
    if (busy || !form.title.trim() || !changed) return;
    if (check) return setProblem(check);
    setBusy(true);
    const failed = await props.onSave(form);
    setBusy(false);
    if (failed) setProblem(failed);
  };
  const edited = props.original ? changed : form.title.trim() !== "";
  const cancel = () => (edited ? setAsking(true) : props.onCancel());
  const set = (change: Partial<ItemForm>) => {
    setProblem("");
    setForm((f) => ({ ...f, ...change }));
  };
  return (
    <form
      className="fu-item-editor"
      aria-label={props.original ? "Edit reminder" : ITEM_TEXTS.newHeading}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.preventDefault();
        if (asking) setAsking(false);
        else cancel();
      }}
    >
      {asking && (
        <div role="alertdialog" aria-label="Discard your changes?" className="fu-discard">
          <span>Discard your changes?</span>
          <Button size="sm" variant="primary" onClick={props.onCancel}>
            Discard
          </Button>
          <Button size="sm" variant="quiet" onClick={() => setAsking(false)}>
            Keep editing
          </Button>
        </div>
      )}
      <TextInput
        aria-label="Title"
        maxLength={120}
        placeholder={props.original ? undefined : "What to remind you about"}
        value={form.title}
        onChange={(e) => set({ title: e.target.value })}
      />
      <input type="date" aria-label="Day" min={today} value={form.date} onChange={(e) => e.target.value && set({ date: e.target.value })} />
      <input type="time" aria-label="Time" value={form.time} onChange={(e) => e.target.value && set({ time: e.target.value })} />
      <Select aria-label="Repeat" value={form.repeat} onChange={(e) => set({ repeat: e.target.value as ItemForm["repeat"] })}>
        {REPEAT_CHOICES.map((c) => (
          <option key={c.id} value={c.id}>
            {c.label}
          </option>
        ))}
        {form.repeat === "custom" && <option value="custom">As set</option>}
      </Select>
      {form.repeat === "days" && (
        <span className="fu-every">
          Every{" "}
          <TextInput
            aria-label="Days between reminders"
            value={form.every}
            maxLength={3}
            onChange={(e) => set({ every: e.target.value.replace(/\D/g, "") })}
          />{" "}
          days
        </span>
      )}
      <p className={problem || check ? "fu-problem" : "fu-preview"} role={problem ? "alert" : undefined}>
        {problem || check || itemPreview(form, today)}
      </p>
      <Button type="submit" size="sm" variant="primary" disabled={busy || !form.title.trim() || !changed}>
        {props.original ? "Save" : ITEM_TEXTS.add}
      </Button>
      <Button size="sm" variant="quiet" onClick={cancel}>
        Cancel
      </Button>
    </form>
  );
}

export function RemindersView(props: { version: number; onSubtitle?(text: string): void; onBack(): void }) {
  const [items, setItems] = useState<ReminderItem[] | null>(null);
  const [alert, setAlert] = useState("");
  const [editing, setEditing] = useState<number | "new" | null>(null);
  const [notice, setNotice] = useState<{ text: string; undo?: () => Promise<unknown> } | null>(null);
  const noticeTimer = useRef<number | undefined>(undefined);
  const { onSubtitle } = props;

  const load = useCallback(() => {
    invoke<ListReply>("reminder_items_list", { filter: "all" }).then(
      (reply) => {
        setItems(reply.items.map(itemOf));
        setAlert("");
        onSubtitle?.(countsLine(reply.on, reply.paused));
      },
      () => setAlert(READ_FAILED),
    );
  }, [onSubtitle]);
  useEffect(load, [load, props.version]);
  useEffect(() => () => onSubtitle?.(""), [onSubtitle]);
  useEffect(() => {
    const visible = () => document.visibilityState === "visible" && load();
    document.addEventListener("visibilitychange", visible);
    return () => {
      document.removeEventListener("visibilitychange", visible);
      window.clearTimeout(noticeTimer.current);
    };
  }, [load]);

  const show = (text: string, undo?: () => Promise<unknown>) => {
    window.clearTimeout(noticeTimer.current);
    setNotice({ text, undo });
    noticeTimer.current = window.setTimeout(() => setNotice(null), ITEM_NOTICE_MS);
  };
  const changed = () => {
    load();
    notifyTasksChanged();
  };
  const act = async (item: ReminderItem, id: ItemMenuId) => {
    setAlert("");
    if (id === "edit") return setEditing(item.id);
    try {
      if (id === "pause") await invoke("reminder_item_pause", { id: item.id });
      if (id === "resume") {
        const reply = await invoke<{ notice: string | null }>("reminder_item_resume", { id: item.id, tzOffsetMinutes: offsetMinutes() });
        if (reply?.notice) show(reply.notice);
      }
      if (id === "delete") {
        await taskApi.remove(item.id);
        if (editing === item.id) setEditing(null);
        show(removedSentence(item.title), () => taskApi.restore(item.id).then(changed));
      }
      if (id === "make-task") {
        await invoke("reminder_item_to_task", { id: item.id, tzOffsetMinutes: offsetMinutes() });
        show(ITEM_TEXTS.madeTask);
      }
      changed();
    } catch (reason) {
      setAlert(plainSentence(reason, FAILED[id]));
    }
  };
  const create = async (form: ItemForm) => {
    try {
      const task = await taskApi.create(newItemInput(form));
      setEditing(null);
      show(ITEM_TEXTS.added, async () => {
        await taskApi.remove(task.id);
        await taskApi.eraseRemoved([task.id]);
        changed();
      });
      changed();
      return null;
    } catch (reason) {
      return plainSentence(reason, "That reminder could not be added. Try again.");
    }
  };
  const save = (item: ReminderItem) => async (form: ItemForm) => {
    const patch = itemPatch(form, formFromItem(item));
    if (!Object.keys(patch).length) {
      setEditing(null);
      return null;
    }
    try {
      await taskApi.update(item.id, patch);
      setEditing(null);
      changed();
      return null;
    } catch (reason) {
      return plainSentence(reason, "That reminder could not be saved. Try again.");
    }
  };

  const today = localToday();
  const empty = items !== null && items.length === 0;
  return (
    <section className="fu-reminders" aria-label="Reminders">
      <div className="fu-reminders-bar">
        <p className="fu-note">{ITEM_TEXTS.notTasks}</p>
        <Button size="sm" variant="quiet" onClick={props.onBack}>
          {ITEM_TEXTS.back}
        </Button>
        {(!empty || editing === "new") && (
          <Button size="sm" aria-pressed={editing === "new"} onClick={() => setEditing(editing === "new" ? null : "new")}>
            {ITEM_TEXTS.newHeading}
          </Button>
        )}
      </div>
      {notice && (
        <div className="fu-notice" role="status">
          {notice.text}
          {notice.undo && (
            <Button
              size="sm"
              variant="quiet"
              onClick={() => {
                const undo = notice.undo!;
                setNotice(null);
                undo().catch(() => show("That could not be undone."));
              }}
            >
              Undo
            </Button>
          )}
        </div>
      )}
      {alert && (
        <p role="alert" className="fu-problem">
          {alert}{" "}
          {alert === READ_FAILED && (
            <button type="button" className="fu-link" onClick={load}>
              Try again
            </button>
          )}
        </p>
      )}
      {editing === "new" && <ItemEditor original={null} onSave={create} onCancel={() => setEditing(null)} />}
      {empty && editing !== "new" && (
        <div className="fu-empty">
          <p>{ITEM_TEXTS.empty}</p>
          <Button size="sm" variant="primary" onClick={() => setEditing("new")}>
            {ITEM_TEXTS.add}
          </Button>
        </div>
      )}
      {items &&
        groupItems(items, today).map(({ group, items: inGroup }) => (
          <section key={group} className="fu-group" aria-label={GROUP_LABELS[group]}>
            <h3>{GROUP_LABELS[group]}</h3>
            <ul>
              {inGroup.map((item) =>
                editing === item.id ? (
                  <li key={item.id}>
                    <ItemEditor original={formFromItem(item)} onSave={save(item)} onCancel={() => setEditing(null)} />
                  </li>
                ) : (
                  <li key={item.id} className={item.paused ? "fu-item fu-item-paused" : "fu-item"}>
                    <Icon name="bell" size={16} />
                    <span className="fu-item-title">{item.title}</span>
                    <span className="fu-item-line">{scheduleLine(item, today)}</span>
                    <span className="fu-item-status">{statusLine(item, today)}</span>
                    {itemMenu(item).map((entry) => (
                      <Button key={entry.id} size="sm" variant="quiet" aria-label={`${entry.label}: ${item.title}`} onClick={() => void act(item, entry.id)}>
                        {entry.label}
                      </Button>
                    ))}
                  </li>
                ),
              )}
            </ul>
          </section>
        ))}
    </section>
  );
}
