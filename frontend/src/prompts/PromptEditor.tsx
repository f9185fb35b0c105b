// The editor of a personal prompt: title and text, and behind "Details" the one line, type, category, tags, notes
// and the featured picture. Ctrl S or ⌘ S saves from anywhere inside it.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, FormField, Icon, Kbd, Select, TextArea, TextInput } from "../kit";
import { invoke } from "../transport";
import { PromptArt, type PictureContext } from "./PromptViews";
import { placeholderChips, TYPES, type EditorForm } from "./promptsModel";
import { shrinkPicture } from "./shrinkPicture";

export interface PromptEditorProps {
  form: EditorForm;
  detailsOpen: boolean;
  pictures: PictureContext;
  onPatch(patch: Partial<EditorForm>): void;
  onDetails(open: boolean): void;
  onSave(): void;
  onCancel(): void;
  onError(sentence: string): void;
}

/** Asks the shell for one picture file; null when the person cancels. */
async function choosePictureFile(): Promise<string | null> {
  const chosen = await (invoke as unknown as (name: string, args: unknown) => Promise<unknown>)("plugin:dialog|open", {
    multiple: false,
    directory: false,
    filters: [{ name: "Image", extensions: ["png", "jpg", "jpeg", "webp"] }],
  });
  if (Array.isArray(chosen)) return typeof chosen[0] === "string" ? chosen[0] : null;
  return typeof chosen === "string" ? chosen : null;
}

export function PromptEditor({ form, detailsOpen, pictures, onPatch, onDetails, onSave, onCancel, onError }: PromptEditorProps) {
  const [choosing, setChoosing] = useState(false);
  const choosingNow = useRef(false);
  const title = useRef<HTMLInputElement>(null);
  useEffect(() => title.current?.focus(), []);
  const chips = placeholderChips(form.body);
  const set = onPatch;

  const onKeyDown = (event: KeyboardEvent) => {
    if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "s") {
      event.preventDefault();
      event.stopPropagation();
      onSave();
    }
  };

  const choosePicture = async () => {
    if (choosingNow.current) return;
    choosingNow.current = true;
    onError("");
    try {
      const path = await choosePictureFile();
      if (!path) return;
      setChoosing(true);
      const bytes = await invoke<ArrayBuffer>("read_prompt_image_source", { path });
      const shrunk = await shrinkPicture(bytes);
      const name = await invoke<string>("store_prompt_image", undefined, shrunk);
      onPatch({ image: name });
    } catch (failure) {
      onError(String(failure));
    } finally {
      choosingNow.current = false;
      setChoosing(false);
    }
  };

  return (
    <form className="pr-editor" onKeyDown={onKeyDown} onSubmit={(e) => e.preventDefault()}>
      <Button variant="quiet" icon="back" onClick={onCancel}>
        Back to my prompts
      </Button>
      <h2 className="pr-editor-heading">{form.id === null ? "New prompt" : "Edit prompt"}</h2>
      <FormField label="Title">
        <TextInput ref={title} value={form.title} placeholder="What you will search for" onChange={(e) => set({ title: e.target.value })} />
      </FormField>
      <FormField
        label="The prompt"
        help={
          chips.length ? (
            <span className="pr-fill">
              Fill in when used:{" "}
              {chips.map((chip) => (
                <span key={chip} className="pr-chip">
                  {chip}
                </span>
              ))}
            </span>
          ) : (
            "Write it as you would paste it. Put anything you fill in each time in square brackets, like [client name]."
          )
        }
      >
        <TextArea
          mono
          rows={10}
          spellCheck={false}
          value={form.body}
          placeholder="Write it as you would paste it."
          onChange={(e) => set({ body: e.target.value })}
        />
      </FormField>
      <button type="button" className="pr-details-toggle" aria-expanded={detailsOpen} onClick={() => onDetails(!detailsOpen)}>
        <Icon name={detailsOpen ? "chevron-down" : "chevron-right"} size={14} />
        Details <span className="pr-details-help">one line, type, category, tags, image, notes</span>
      </button>
      {detailsOpen && (
        <div className="pr-details">
          <FormField label="One line" help="Shown under the title, in the list and in the palette.">
            <TextInput value={form.summary} placeholder="What it does" onChange={(e) => set({ summary: e.target.value })} />
          </FormField>
          <FormField label="Type">
            <Select value={form.media_type} onChange={(e) => set({ media_type: e.target.value })}>
              {TYPES.map((t) => (
                <option key={t} value={t}>
                  {t}
                </option>
              ))}
            </Select>
          </FormField>
          <FormField label="Category">
            <TextInput value={form.category} placeholder="Coding / Documentation" onChange={(e) => set({ category: e.target.value })} />
          </FormField>
          <FormField label="Tags" help="Comma separated.">
            <TextInput value={form.tags} placeholder="research, outline" onChange={(e) => set({ tags: e.target.value })} />
          </FormField>
          <FormField label="Notes to yourself">
            <TextArea
              rows={2}
              value={form.overview}
              placeholder="Optional. When to reach for this one."
              onChange={(e) => set({ overview: e.target.value })}
            />
          </FormField>
          {/* Not a label: the buttons inside keep their own names. */}
          <div className="k-field" role="group" aria-label="Featured image">
            <span className="k-label">Featured image</span>
            <div className="pr-picture-field">
              {form.image ? (
                <PromptArt prompt={{ image: form.image, media_type: form.media_type, title: form.title } as never} pictures={pictures} size="large" />
              ) : (
                <div className="pr-art pr-art-large pr-art-empty" aria-hidden="true">
                  <Icon name="image" size={28} />
                </div>
              )}
              <Button busy={choosing} icon="image" onClick={() => void choosePicture()}>
                {form.image ? "Change the image…" : "Choose an image…"}
              </Button>
              {form.image && (
                <Button variant="quiet" onClick={() => set({ image: "" })}>
                  Remove
                </Button>
              )}
            </div>
            <span className="k-help">
              PNG, JPEG or WebP, up to 10 MB. A small copy is kept and shown as this prompt's tile here and in the palette.
            </span>
          </div>
        </div>
      )}
      <footer className="pr-editor-footer">
        <span className="pr-key-hint">
          <Kbd>Ctrl S</Kbd> saves
        </span>
        <Button variant="quiet" onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="primary" onClick={onSave}>
          {form.id === null ? "Save prompt" : "Save changes"}
        </Button>
      </footer>
    </form>
  );
}
