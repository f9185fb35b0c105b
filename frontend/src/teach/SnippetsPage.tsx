// The Snippets page: trigger phrases and the text each one types. The page holds its own list, loaded when it is
// first shown, on every "history-key-state" and whenever the snippets change elsewhere ("snippets-changed", a
// snippet added from the chat); every change sends the whole list with the list it was made from, so a save made
// from an older list is refused rather than wiping what came meanwhile. Deleting asks once more, and the question
// goes away by itself after four seconds.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import {
  Badge,
  Button,
  EmptyState,
  enterSaves,
  FormField,
  Icon,
  Kbd,
  ListRow,
  PageHeader,
  SectionCard,
  TextArea,
  TextInput,
  showToast,
} from "../kit";
import type { PageContext } from "../frame/pageContext";
import { useBackendEvent } from "../frame/useBackendEvent";
import { pictureFor } from "../pictures/pictures";
import { invoke } from "../transport";
import {
  addSnippet,
  countTitle,
  DELETE_DISARM_MS,
  DUPLICATE_TRIGGER,
  snippetList,
  triggerWords,
  withoutTrigger,
  type Snippet,
} from "./teachLists";
import "./teach.css";

const SUB =
  "Say a trigger phrase, get the stored text typed instead. Deterministic: no AI involved, so it's instant and never rewrites what you saved.";

export function SnippetsPage(_: PageContext) {
  const [snippets, setSnippets] = useState<Snippet[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [trigger, setTrigger] = useState("");
  const [expansion, setExpansion] = useState("");
  const [editorOpen, setEditorOpen] = useState(false);
  const [error, setError] = useState("");
  const [pending, setPending] = useState<string | null>(null);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const expansionRef = useRef<HTMLTextAreaElement>(null);
  const base = useRef<Snippet[] | null>(null);  // the list as last read from the file

  const load = useCallback(async () => {
    try {
      const list = snippetList(await invoke("get_snippets"));
      if (list) {
        base.current = list;
        setSnippets(list);
      }
    } catch {
      // The list stays as it was.
    }
    setLoaded(true);
  }, []);
  useEffect(() => {
    void load();
  }, [load]);
  useBackendEvent("history-key-state", () => void load());
  useBackendEvent("snippets-changed", () => void load());

  // A delete waiting for its second press is forgotten after a while.
  useEffect(() => {
    if (pending === null) return;
    const timer = setTimeout(() => setPending((now) => (now === pending ? null : now)), DELETE_DISARM_MS);
    return () => clearTimeout(timer);
  }, [pending]);

  /** Saves the list; `done` is told only once the save has been taken, so a refused change never looks done. */
  const save = async (list: Snippet[], done: string) => {
    setSnippets(list);
    try {
      await invoke("save_snippets", { snippets: list, base: base.current });
      showToast(done);
    } catch (reason) {
      setError(`Not saved: ${String(reason)}`);
    }
    void load();
  };

  const openEditor = () => {
    setError("");
    setEditorOpen(true);
  };
  const cancel = () => {
    setEditorOpen(false);
    setError("");
    setTrigger("");
    setExpansion("");
  };
  const submit = () => {
    const result = addSnippet(snippets, trigger, expansion);
    if (result.kind === "nothing") return;
    if (result.kind === "duplicate") {
      setError(DUPLICATE_TRIGGER);
      return;
    }
    setTrigger("");
    setExpansion("");
    setError("");
    setEditorOpen(false);
    void save(result.list, "Snippet added");
  };
  const onEditorKey = (event: KeyboardEvent) => {
    if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "s") {
      event.preventDefault();
      submit();
    }
  };
  const remove = (doomed: string) => {
    setPending(null);
    void save(withoutTrigger(snippets, doomed), "Deleted");
  };
  const copy = (text: string) => {
    invoke("copy_text_to_clipboard", { text }).then(
      () => showToast("Copied"),
      () => {},
    );
  };

  const newButton = (
    <Button variant="primary" icon="plus" onClick={openEditor}>
      New snippet
    </Button>
  );

  return (
    <>
      {loaded && snippets.length === 0 && !editorOpen ? (
        <EmptyState
          photo={pictureFor("teach")}
          eyebrow="Snippets"
          title={
            <>
              Say it once, <em>type</em> it forever
            </>
          }
          text="Say a trigger phrase, get stored text typed: an email, an address, a reply. No AI, so it never rewrites what you saved."
          action={newButton}
        />
      ) : (
        <PageHeader title="Snippets" sub={SUB} actions={editorOpen ? undefined : newButton} />
      )}
      {error && (
        <div className="k-alert k-alert-danger" role="alert">
          <Icon name="warning" size={15} />
          <span>{error}</span>
        </div>
      )}
      {editorOpen && (
        <SectionCard title="New snippet">
          <div className="snippet-editor-main" onKeyDown={onEditorKey}>
            <FormField label="Trigger phrase" help="The words you say. Two or three words that you would never say by accident.">
              <TextInput
                autoFocus
                placeholder="my email"
                value={trigger}
                onChange={(e) => {
                  setTrigger(e.target.value);
                  setError("");
                }}
                onKeyDown={enterSaves(() => expansionRef.current?.focus())}
              />
            </FormField>
            <FormField label="Expands to">
              <TextArea
                ref={expansionRef}
                rows={3}
                placeholder="what gets typed instead"
                value={expansion}
                onChange={(e) => setExpansion(e.target.value)}
              />
            </FormField>
            <div className="snippet-editor-foot">
              <span className="snippet-editor-hint">
                <Kbd>Ctrl S</Kbd> adds
              </span>
              <Button variant="quiet" onClick={cancel}>
                Cancel
              </Button>
              <Button variant="primary" disabled={!trigger.trim() || !expansion.trim()} onClick={submit}>
                Add snippet
              </Button>
            </div>
          </div>
        </SectionCard>
      )}
      {snippets.length > 0 && (
        <SectionCard title={countTitle(snippets.length, "snippet")}>
          <div className="k-list">
            {snippets.map((snippet, index) => {
              const open = openRow === snippet.trigger;
              const words = triggerWords(snippet.trigger);
              return (
                <ListRow
                  key={`${index}-${snippet.trigger}`}
                  className="snippet-row"
                  lead={<Icon name="chevrons" size={15} />}
                  title={
                    <>
                      {snippet.trigger}
                      {words > 1 && <Badge className="snippet-words">{`${words} words`}</Badge>}
                    </>
                  }
                  sub={open ? undefined : snippet.expansion}
                  clampSub
                  open={open}
                  onClick={() => setOpenRow(open ? null : snippet.trigger)}
                  actionsAlways
                  actions={
                    pending === snippet.trigger ? (
                      <>
                        <span className="snippet-confirm">Delete this snippet?</span>
                        <Button size="sm" variant="danger" onClick={() => remove(snippet.trigger)}>
                          Delete
                        </Button>
                        <Button size="sm" variant="quiet" onClick={() => setPending(null)}>
                          Keep
                        </Button>
                      </>
                    ) : (
                      <>
                        <Button size="sm" icon="copy" onClick={() => copy(snippet.expansion)}>
                          Copy
                        </Button>
                        <Button size="sm" variant="quiet" icon="trash" iconOnly onClick={() => setPending(snippet.trigger)}>
                          Delete this snippet
                        </Button>
                      </>
                    )
                  }
                >
                  <pre className="snippet-expansion-view">{snippet.expansion}</pre>
                </ListRow>
              );
            })}
          </div>
        </SectionCard>
      )}
    </>
  );
}
