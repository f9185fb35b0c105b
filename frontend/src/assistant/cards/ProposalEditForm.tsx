// The edit form of a pending proposal card: the fields its kind offers, its listed lines' titles, days and
// times, and the buttons that save the changes or save and apply them.
import { useEffect, useState } from "react";
import { Button, FormField, Select, TextArea, TextInput } from "../../kit";
import { localDay } from "../../history/format";
import { readLength } from "../../tasks/length";
import { FORM_LENGTHS, REMINDER_CHOICES, STATUS_LABELS } from "../../tasks/taskForm";
import { invoke } from "../../transport";
import { editableFields, formEdits, formProblem, itemFields, saveAndLabel, type CardForm } from "./proposalForm";
import type { CardPayload } from "./proposalModel";

interface Named {
  id: number;
  name: string;
}

// The person's categories and goals for the two choices; none when they cannot be read.
function useChoices(wanted: boolean): { categories: Named[]; goals: Named[] } {
  const [categories, setCategories] = useState<Named[]>([]);
  const [goals, setGoals] = useState<Named[]>([]);
  useEffect(() => {
    if (!wanted) return;
    const call = invoke as unknown as (name: string, args?: unknown) => Promise<unknown>;
    call("category_list")
      .then((list) => setCategories(Array.isArray(list) ? (list as Named[]) : []))
      .catch(() => {});
    call("goal_list", { today: localDay() })
      .then((list) => {
        const cards = (list as { goals?: { goal: Named }[] } | null)?.goals ?? [];
        setGoals(cards.map((c) => c.goal));
      })
      .catch(() => {});
  }, [wanted]);
  return { categories, goals };
}

const lineValue = (card: CardPayload, label: string): string | null =>
  card.lines.find((line) => line.label === label)?.value ?? null;

// The choices of a select, with the card's own value added when the list lacks it.
function withOwn(list: Named[], own: string, ownName: string): Named[] {
  if (own === "" || list.some((n) => String(n.id) === own)) return list;
  return [...list, { id: Number(own), name: ownName }];
}

function NamedSelect(props: { label: string; empty: string; value: string; list: Named[]; onChange(value: string): void }) {
  return (
    <FormField label={props.label}>
      <Select value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        <option value="">{props.empty}</option>
        {props.list.map((n) => (
          <option key={n.id} value={String(n.id)}>
            {n.name}
          </option>
        ))}
      </Select>
    </FormField>
  );
}

export interface ProposalEditFormProps {
  card: CardPayload;
  start: CardForm;
  mainLabel: string;
  busy: boolean;
  onSave(edits: Record<string, unknown>): void;
  onSaveAndApply(edits: Record<string, unknown> | null): void;
  onClose(): void;
}

export function ProposalEditForm({ card, start, mainLabel, busy, onSave, onSaveAndApply, onClose }: ProposalEditFormProps) {
  const [form, setForm] = useState<CardForm>(start);
  const [lengthOther, setLengthOther] = useState(start.length !== "" && !FORM_LENGTHS.includes(Number(start.length)));
  const [lengthTyped, setLengthTyped] = useState("");
  const [withDeadline, setWithDeadline] = useState(start.deadlineDate !== "");
  const fields = editableFields(card);
  const has = (f: (typeof fields)[number]) => fields.includes(f);
  const { categories, goals } = useChoices(has("category") || has("goal"));
  const set = (patch: Partial<CardForm>) => setForm((f) => ({ ...f, ...patch }));
  const setItem = (i: number, patch: Partial<CardForm["items"][number]>) =>
    setForm((f) => ({ ...f, items: f.items.map((item, j) => (j === i ? { ...item, ...patch } : item)) }));

  const edits = formEdits(card, start, form);
  const problem = formProblem(card, form);
  const snippet = card.action === "create_snippet";
  const goalName = card.action === "create_goal";

  return (
    <div
      className="ac-form"
      role="group"
      aria-label="Change this card"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <div className="ac-grid">
        {has("title") && (
          <FormField label={goalName ? "Name" : snippet ? "Trigger words" : "Title"}>
            <TextInput
              value={form.title}
              maxLength={snippet ? 80 : 120}
              onChange={(e) => set({ title: e.target.value })}
            />
          </FormField>
        )}
        {has("when") && (
          <>
            <FormField label="Day">
              <TextInput
                type="date"
                value={form.dueDate}
                onChange={(e) => set(e.target.value === "" ? { dueDate: "", dueTime: "" } : { dueDate: e.target.value })}
              />
            </FormField>
            <FormField label="Start" help={form.dueDate === "" ? "Set a day first" : undefined}>
              <TextInput
                type="time"
                value={form.dueTime}
                disabled={form.dueDate === ""}
                onChange={(e) => set({ dueTime: e.target.value })}
              />
            </FormField>
          </>
        )}
        {has("length") && (
          <FormField label="Length">
            <Select
              value={lengthOther ? "other" : form.length}
              onChange={(e) => {
                if (e.target.value === "other") return setLengthOther(true);
                setLengthOther(false);
                set({ length: e.target.value });
              }}
            >
              <option value="">No length</option>
              {FORM_LENGTHS.map((m) => (
                <option key={m} value={String(m)}>
                  {m < 60 ? `${m} min` : `${m / 60} h`}
                </option>
              ))}
              <option value="other">Other</option>
            </Select>
            {lengthOther && (
              <TextInput
                aria-label="Other length"
                placeholder="50 or 1h 30"
                value={lengthTyped}
                onChange={(e) => {
                  setLengthTyped(e.target.value);
                  const read = readLength(e.target.value);
                  if (read.minutes !== null) set({ length: String(read.minutes) });
                }}
              />
            )}
          </FormField>
        )}
        {has("deadline") &&
          (withDeadline ? (
            <FormField label="Deadline">
              <TextInput
                type="date"
                aria-label="Deadline day"
                value={form.deadlineDate}
                onChange={(e) => set({ deadlineDate: e.target.value })}
              />
              <TextInput
                type="time"
                aria-label="Deadline time"
                value={form.deadlineTime}
                onChange={(e) => set({ deadlineTime: e.target.value })}
              />
              <Button
                size="sm"
                variant="secondary"
                onClick={() => {
                  setWithDeadline(false);
                  set({ deadlineDate: "", deadlineTime: "" });
                }}
              >
                Remove
              </Button>
            </FormField>
          ) : (
            <Button size="sm" variant="secondary" onClick={() => setWithDeadline(true)}>
              Add a deadline
            </Button>
          ))}
        {has("reminder") && (
          <FormField label="Reminder">
            <Select value={form.reminder} onChange={(e) => set({ reminder: e.target.value })}>
              {start.reminder === "" && <option value="">Your usual setting</option>}
              {REMINDER_CHOICES.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </Select>
          </FormField>
        )}
        {has("category") && (
          <NamedSelect
            label="Category"
            empty="No category"
            value={form.categoryId}
            list={withOwn(categories, start.categoryId, lineValue(card, "Category") ?? "This category")}
            onChange={(categoryId) => set({ categoryId })}
          />
        )}
        {has("goal") && (
          <NamedSelect
            label="Goal"
            empty="No goal"
            value={form.goalId}
            list={withOwn(goals, start.goalId, lineValue(card, "Goal") ?? "This goal")}
            onChange={(goalId) => set({ goalId })}
          />
        )}
        {has("priority") && (
          <FormField label="Priority">
            <Select value={form.priority} onChange={(e) => set({ priority: e.target.value })}>
              <option value="">None</option>
              <option value="low">Low</option>
              <option value="medium">Medium</option>
              <option value="high">High</option>
            </Select>
          </FormField>
        )}
        {has("status") && (
          <FormField label="Status">
            <Select value={form.status} onChange={(e) => set({ status: e.target.value })}>
              {["todo", "in_progress", "waiting", "someday"].map((s) => (
                <option key={s} value={s}>
                  {STATUS_LABELS[s]}
                </option>
              ))}
            </Select>
          </FormField>
        )}
        {has("notes") && (
          <FormField label={snippet ? "Text to type" : "Notes"}>
            <TextArea
              value={form.notes}
              placeholder={snippet ? "What gets typed instead" : "Anything worth keeping with it"}
              onChange={(e) => set({ notes: e.target.value })}
            />
          </FormField>
        )}
      </div>
      {form.items.some((_, i) => card.items[i] && itemFields(card, card.items[i]) !== null) && (
        <ul className="ac-items-edit">
          {form.items.map((item, i) => {
            const shown = card.items[i];
            const kind = shown ? itemFields(card, shown) : null;
            return (
              <li key={item.index} className="ac-item-edit">
                <input
                  type="checkbox"
                  className="ac-tick"
                  checked={item.included}
                  aria-label={shown?.title ?? item.title}
                  onChange={(e) => setItem(i, { included: e.target.checked })}
                />
                {kind === "titleAndDay" ? (
                  <>
                    <TextInput className="ac-item-title" aria-label="Task title" value={item.title} onChange={(e) => setItem(i, { title: e.target.value })} />
                    <TextInput
                      type="date"
                      aria-label="Day"
                      value={item.dueDate}
                      onChange={(e) => setItem(i, { dueDate: e.target.value })}
                    />
                  </>
                ) : (
                  <span className="ac-item-title">{shown?.title ?? item.title}</span>
                )}
                {kind === "start" && (
                  <TextInput
                    type="time"
                    aria-label={`Start of ${shown?.title ?? item.title}`}
                    value={item.dueTime}
                    onChange={(e) => setItem(i, { dueTime: e.target.value })}
                  />
                )}
              </li>
            );
          })}
        </ul>
      )}
      {problem && <div className="ac-fail">{problem}</div>}
      <div className="ac-foot">
        <Button variant="primary" disabled={busy || edits === null || problem !== null} onClick={() => edits && onSave(edits)}>
          Save
        </Button>
        <Button variant="secondary" disabled={busy || problem !== null} onClick={() => onSaveAndApply(edits)}>
          {saveAndLabel(mainLabel)}
        </Button>
        <Button variant="secondary" disabled={busy} onClick={onClose}>
          Cancel
        </Button>
      </div>
    </div>
  );
}
