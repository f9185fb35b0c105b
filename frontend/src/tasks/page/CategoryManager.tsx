// The tasks page's category manager: the categories with their counts, a new one with a colour, renaming, and
// deleting. Deleting a category that still has tasks is refused by the store with a sentence; the manager then
// shows that sentence with a choice of the other categories and repeats the call with the chosen one as "moveTo".
import { useState, type FormEvent } from "react";
import { Button, Select, TextInput } from "../../kit";
import { colourValue } from "../calendar/taskShape";
import { newCategoryColour, PALETTE, PALETTE_IDS } from "../report/palette";
import { plainSentence } from "../plainSentence";
import { notifyTasksChanged, taskApi } from "../taskApi";
import type { Category } from "../types";

export const COLOURS = PALETTE_IDS;

interface Props {
  categories: readonly Category[];
  /** Read the categories again after a change. */
  onChanged: () => void;
}

interface Moving {
  category: Category;
  sentence: string;
  moveTo: string;
}

export function CategoryManager({ categories, onChanged }: Props) {
  const [name, setName] = useState("");
  const [chosenColour, setColour] = useState<string | null>(null);
  const colour = chosenColour ?? newCategoryColour(categories.map((c) => c.colour));
  const [error, setError] = useState("");
  const [editing, setEditing] = useState<{ id: number; name: string } | null>(null);
  const [moving, setMoving] = useState<Moving | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (call: () => Promise<unknown>, fallback: string, after?: () => void) => {
    setBusy(true);
    setError("");
    try {
      await call();
      after?.();
      onChanged();
      return true;
    } catch (reason) {
      setError(plainSentence(reason, fallback));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const create = (event: FormEvent) => {
    event.preventDefault();
    run(() => taskApi.createCategory(name, colour), "The category could not be added just now.", () => {
      setName("");
      setColour(null);
    });
  };

  const rename = (event: FormEvent) => {
    event.preventDefault();
    if (!editing) return;
    const own = categories.find((c) => c.id === editing.id);
    run(() => taskApi.renameCategory(editing.id, editing.name, own?.colour ?? null), "The category could not be renamed just now.", () =>
      setEditing(null),
    );
  };

  const remove = async (category: Category) => {
    setBusy(true);
    setError("");
    try {
      await taskApi.deleteCategory(category.id, null);
      onChanged();
    } catch (reason) {
      const sentence = plainSentence(reason, "The category could not be deleted just now.");
      const others = categories.filter((c) => c.id !== category.id);
      if (category.taskCount > 0 && others.length > 0) setMoving({ category, sentence, moveTo: String(others[0].id) });
      else setError(sentence);
    } finally {
      setBusy(false);
    }
  };

  const moveAndDelete = (event: FormEvent) => {
    event.preventDefault();
    if (!moving) return;
    run(
      () => taskApi.deleteCategory(moving.category.id, Number(moving.moveTo)),
      "The category could not be deleted just now.",
      () => {
        setMoving(null);
        notifyTasksChanged();
      },
    );
  };

  return (
    <div className="vx-categories">
      <h4>Categories</h4>
      {categories.length === 0 && <p className="vx-categories-empty">No categories yet.</p>}
      <ul>
        {categories.map((category) => (
          <li key={category.id}>
            <span className="vx-dot" style={{ background: colourValue(category.colour) }} aria-hidden="true" />
            {editing?.id === category.id ? (
              <form onSubmit={rename} className="vx-categories-edit">
                <TextInput
                  aria-label={`New name for ${category.name}`}
                  value={editing.name}
                  autoFocus
                  onChange={(e) => setEditing({ id: category.id, name: e.target.value })}
                />
                <Button type="submit" size="sm" busy={busy}>
                  Save
                </Button>
              </form>
            ) : (
              <>
                <span className="vx-categories-name">{category.name}</span>
                <span className="vx-categories-count">
                  {category.taskCount === 1 ? "1 task" : `${category.taskCount} tasks`}
                </span>
                <Button size="sm" variant="quiet" onClick={() => setEditing({ id: category.id, name: category.name })}>
                  {`Rename ${category.name}`}
                </Button>
                <Button size="sm" variant="quiet" disabled={busy} onClick={() => remove(category)}>
                  {`Delete ${category.name}`}
                </Button>
              </>
            )}
          </li>
        ))}
      </ul>
      {moving && (
        <form className="vx-categories-move" onSubmit={moveAndDelete} role="alert">
          <p>{moving.sentence}</p>
          <label>
            <span>Move them to</span>
            <Select value={moving.moveTo} onChange={(e) => setMoving({ ...moving, moveTo: e.target.value })}>
              {categories
                .filter((c) => c.id !== moving.category.id)
                .map((c) => (
                  <option key={c.id} value={String(c.id)}>
                    {c.name}
                  </option>
                ))}
            </Select>
          </label>
          <div className="vx-categories-actions">
            <Button type="submit" variant="danger" size="sm" busy={busy}>
              Move and delete
            </Button>
            <Button size="sm" variant="quiet" onClick={() => setMoving(null)}>
              Keep it
            </Button>
          </div>
        </form>
      )}
      <form className="vx-categories-new" onSubmit={create}>
        <TextInput aria-label="New category" placeholder="New category" value={name} onChange={(e) => setName(e.target.value)} />
        <Select aria-label="Colour" value={colour} onChange={(e) => setColour(e.target.value)}>
          {PALETTE.map((c) => (
            <option key={c.id} value={c.id}>
              {c.label}
            </option>
          ))}
        </Select>
        <Button type="submit" size="sm" busy={busy}>
          Add
        </Button>
      </form>
      {error && (
        <p className="k-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
