// The Scratchpad page: quick notes grouped by day, searched as the person types, and an editor that saves itself
// 500 ms after the last keystroke (at once before another note opens, on Done, before New note and when the page
// goes). Deleting takes two presses within four seconds. A refused change tells its sentence; the page keeps what
// is stored (a refused new note opens nothing, a refused delete keeps the note listed).
import { useCallback, useEffect, useRef, useState } from "react";
import { Button, EmptyState, Icon, PageHeader, SectionCard, showRefusal, showToast, TextArea, TextInput } from "../kit";
import { dayLabel, timeOf } from "../history/format";
import { usePlayer } from "../history/usePlayer";
import { usePageShown } from "../frame/PageKeep";
import { useBackendEvent } from "../frame/useBackendEvent";
import { pictureFor } from "../pictures/pictures";
import { invoke } from "../transport";
import "./scratchpad.css";

export interface Note {
  id: number;
  createdAt: string;
  updatedAt: string;
  title: string | null;
  body: string;
  hasAudio: boolean;
}

export const SEARCH_DELAY_MS = 200;
export const SAVE_DELAY_MS = 500;
export const CONFIRM_MS = 4000;
const FOCUS_DELAY_MS = 30;

type SaveStatus = "idle" | "pending" | "saving" | "saved";

const refusalText = (reason: unknown) => (typeof reason === "string" && reason.trim() ? reason : "That could not be saved. Try again.");

function titleOf(note: Note): string {
  const title = note.title?.trim() ?? "";
  return title === "" ? "Untitled note" : title;
}

/** The first line of the body that is not blank, unless it only repeats the title. */
export function secondLine(note: Note): string {
  const first = note.body.split("\n").map((line) => line.trim()).find((line) => line !== "") ?? "";
  return first === (note.title?.trim() ?? "") ? "" : first;
}

export function ScratchpadPage() {
  const [notes, setNotes] = useState<Note[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [search, setSearch] = useState("");
  const [openId, setOpenId] = useState<number | null>(null);
  const [text, setText] = useState("");
  const [status, setStatus] = useState<SaveStatus>("idle");
  const [waitingDelete, setWaitingDelete] = useState<number | null>(null);
  const pending = useRef<{ id: number; body: string } | null>(null);
  const saveTimer = useRef<number | undefined>(undefined);
  // The saves in order: the backend runs commands side by side, so a save waiting on its store could land after a
  // later one; each waits for the one before it.
  const saving = useRef<Promise<unknown>>(Promise.resolve());
  const requests = useRef(0);
  const editor = useRef<HTMLTextAreaElement>(null);
  const searchRef = useRef(search);
  searchRef.current = search;
  const player = usePlayer((id) => invoke<ArrayBuffer>("get_note_audio", { id: Number(id) }));

  const refresh = useCallback(() => {
    const mine = ++requests.current;
    invoke<Note[]>("list_notes", { search: searchRef.current }).then(
      (list) => {
        if (mine !== requests.current) return;
        setNotes(list);
        setLoaded(true);
      },
      () => {
        if (mine === requests.current) setLoaded(true);
      },
    );
  }, []);

  const flush = useCallback(() => {
    window.clearTimeout(saveTimer.current);
    const save = pending.current;
    pending.current = null;
    if (!save) return;
    setStatus("saving");
    saving.current = saving.current
      .then(() => invoke("update_note", { id: save.id, body: save.body }))
      .then(
        () => {
          setStatus("saved");
          refresh();
        },
        (reason) => {
          setStatus("idle");
          showRefusal(refusalText(reason));
        },
      );
  }, [refresh]);

  useEffect(() => {
    refresh();
  }, [refresh]);
  useEffect(() => {
    const timer = window.setTimeout(refresh, SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [search, refresh]);
  useEffect(
    () => () => {
      flush();
      player.stop();
    },
    // taken down once: the latest flush and player are the ones of the last render
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  usePageShown(refresh);
  useBackendEvent("history-key-state", refresh);

  useEffect(() => {
    if (waitingDelete === null) return;
    const timer = window.setTimeout(() => setWaitingDelete((now) => (now === waitingDelete ? null : now)), CONFIRM_MS);
    return () => window.clearTimeout(timer);
  }, [waitingDelete]);

  const focusEditor = () => window.setTimeout(() => editor.current?.focus(), FOCUS_DELAY_MS);

  const open = (note: Note) => {
    if (note.id === openId) {
      editor.current?.focus();
      return;
    }
    flush();
    player.stop();
    setWaitingDelete(null);
    setOpenId(note.id);
    setText(note.body);
    setStatus("idle");
    focusEditor();
  };

  const edit = (body: string) => {
    setText(body);
    if (openId === null) return;
    pending.current = { id: openId, body };
    setStatus("pending");
    window.clearTimeout(saveTimer.current);
    saveTimer.current = window.setTimeout(flush, SAVE_DELAY_MS);
  };

  const newNote = () => {
    flush();
    invoke<number>("create_note", { body: "" }).then((id) => {
      refresh();
      player.stop();
      setWaitingDelete(null);
      setOpenId(id);
      setText("");
      setStatus("idle");
      focusEditor();
    }, (reason) => showRefusal(refusalText(reason)));
  };

  const done = () => {
    flush();
    player.stop();
    setOpenId(null);
    setText("");
    setStatus("idle");
  };

  const pressDelete = (id: number) => {
    if (waitingDelete !== id) {
      setWaitingDelete(id);
      return;
    }
  };
  const confirmDelete = (id: number) => {
    setWaitingDelete(null);
    if (id === openId) {
      window.clearTimeout(saveTimer.current);
      pending.current = null;
      player.stop();
      setOpenId(null);
      setText("");
      setStatus("idle");
    }
    invoke("delete_note", { id }).then(() => {
      showToast("Note deleted");
      refresh();
    }, (reason) => {
      showRefusal(refusalText(reason));
      refresh();
    });
  };

  const deleteArea = (id: number, label: string) =>
    waitingDelete === id ? (
      <span className="scratch-confirm" onClick={(e) => e.stopPropagation()}>
        <span>Delete this note?</span>
        <Button size="sm" variant="danger" onClick={() => confirmDelete(id)}>
          Delete
        </Button>
        <Button size="sm" variant="quiet" onClick={() => setWaitingDelete(null)}>
          Keep
        </Button>
      </span>
    ) : (
      <Button
        size="sm"
        variant="quiet"
        icon="trash"
        iconOnly={label !== "Delete"}
        onClick={(e) => {
          e.stopPropagation();
          pressDelete(id);
        }}
      >
        {label}
      </Button>
    );

  const groups: { label: string; notes: Note[] }[] = [];
  for (const note of notes) {
    const label = dayLabel(note.updatedAt);
    if (groups.length > 0 && groups[groups.length - 1].label === label) groups[groups.length - 1].notes.push(note);
    else groups.push({ label, notes: [note] });
  }
  const openNote = notes.find((n) => n.id === openId) ?? null;
  const hero = loaded && notes.length === 0 && search === "" && openId === null;

  return (
    <section className="scratch-page">
      {hero ? (
        <EmptyState
          photo={pictureFor("scratchpad")}
          eyebrow="Scratchpad"
          title={
            <>
              A place to <em>think</em> out loud.
            </>
          }
          text="Dictate with nothing focused and it lands here, or start a note and speak into it."
          action={
            <Button variant="primary" icon="plus" onClick={newNote}>
              New note
            </Button>
          }
        />
      ) : (
        <>
          <PageHeader
            title="Scratchpad"
            sub="Quick voice notes. Dictate here any time, even with nothing else focused."
            actions={
              <Button variant="primary" icon="plus" onClick={newNote}>
                New note
              </Button>
            }
          />
          <TextInput
            type="search"
            value={search}
            placeholder="Search your notes…"
            aria-label="Search your notes"
            spellCheck={false}
            onChange={(e) => setSearch(e.target.value)}
          />
        </>
      )}
      {openId !== null && (
        <SectionCard
          className="scratch-editor"
          title={openNote ? [dayLabel(openNote.updatedAt), timeOf(openNote.updatedAt)].filter(Boolean).join(", ") : "New note"}
          actions={
            <span className="scratch-status" aria-live="polite">
              {status === "pending" || status === "saving" ? "Saving…" : status === "saved" ? "Saved" : ""}
            </span>
          }
        >
          <TextArea
            ref={editor}
            rows={7}
            value={text}
            placeholder="Click the mic, or just start typing…"
            aria-label="Note"
            onChange={(e) => edit(e.target.value)}
          />
          <div className="scratch-editor-foot">
            {openNote?.hasAudio && (
              <Button size="sm" variant="quiet" icon={player.playing ? "stop" : "play"} onClick={() => player.toggle(String(openId))}>
                {player.playing ? "Stop" : "Play recording"}
              </Button>
            )}
            {deleteArea(openId, "Delete")}
            <span className="scratch-spacer" />
            <Button size="sm" onClick={done}>
              Done
            </Button>
          </div>
        </SectionCard>
      )}
      {loaded && !hero && (groups.length > 0 || search !== "") && (
        <SectionCard className="scratch-list">
          {groups.length === 0 ? (
            <EmptyState
              title="No notes match."
              text="Try another word, or clear the search to see every note again."
              action={
                <Button size="sm" onClick={() => setSearch("")}>
                  Clear search
                </Button>
              }
            />
          ) : (
            groups.map((group, index) => (
              <div key={`${group.label}-${index}`} className="scratch-group">
                <h3 className="scratch-day">{group.label}</h3>
                <div className="k-list">
                  {group.notes.map((note) => (
                    <div key={note.id} className={`k-row k-row-clickable scratch-row${note.id === openId ? " k-row-open" : ""}`}>
                      <div className="k-row-main" role="button" tabIndex={0} onClick={() => open(note)}
                        onKeyDown={(e) => {
                          if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
                          e.preventDefault();
                          open(note);
                        }}>
                        <div className="k-row-lead">
                          <time>{timeOf(note.updatedAt)}</time>
                        </div>
                        <div className="k-row-body">
                          <div className="k-row-title">
                            {titleOf(note)}
                            {note.hasAudio && (
                              <span className="k-badge scratch-audio">
                                <Icon name="mic" size={11} /> recording
                              </span>
                            )}
                          </div>
                          {secondLine(note) && <div className="k-row-sub k-row-clamp">{secondLine(note)}</div>}
                        </div>
                        <div className={`k-row-actions${waitingDelete === note.id ? " scratch-actions-shown" : ""}`}>
                          {deleteArea(note.id, "Delete this note")}
                        </div>
                      </div>
                    </div>
                  ))}
                </div>
              </div>
            ))
          )}
        </SectionCard>
      )}
    </section>
  );
}
