// The Prompts page: "My Palette" (the person's own prompts and saved copies) and "Library" (the downloaded
// catalogue) behind two tabs, with search, filters, grid or list, paging, the Library's shelves, the download and
// its removal, the detail view of one prompt, and the editor of personal prompts. Everything shown comes from
// the backend; only the view choice is kept here.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ConfirmDialog } from "../frame/ConfirmDialog";
import type { PageContext } from "../frame/pageContext";
import { usePageShown } from "../frame/PageKeep";
import { useBackendEvent } from "../frame/useBackendEvent";
import { pictureFor } from "../pictures/pictures";
import { machineWord } from "../platform";
import { Button, EmptyState, OverflowMenu, PageHeader, SegmentedControl, Select, Tabs, TextInput, showToast } from "../kit";
import { invoke } from "../transport";
import { PromptEditor } from "./PromptEditor";
import { PromptCard, PromptDetail, PromptRow, type PersonalActionProps, type PictureContext } from "./PromptViews";
import {
  DELETE_PENDING_MS,
  GRID_PAGE,
  LIST_PAGE,
  SEARCH_REST_MS,
  SHELF_ROWS,
  SHELVES,
  TYPES,
  VIEW_KEY,
  detailsOpenFor,
  failureSentence,
  formOf,
  latestRequests,
  pageCount,
  plural,
  saveInput,
  type EditorForm,
  type LibraryStatus,
  type Progress,
  type Prompt,
  type PromptPage,
  type Shelf,
  type ShelfFilter,
  type Tab,
  type View,
} from "./promptsModel";
import "./prompts.css";

function storedView(): View {
  try {
    return window.localStorage.getItem(VIEW_KEY) === "list" ? "list" : "grid";
  } catch {
    return "grid";
  }
}

interface ShelfRows {
  shelf: Shelf;
  rows: Prompt[];
  total: number;
}

/** The search text once the input has rested: the page asks once per burst of typing. */
export function useRestingText(input: string, restMs: number, onRest: (text: string) => void) {
  const latest = useRef(onRest);
  latest.current = onRest;
  useEffect(() => {
    const timer = window.setTimeout(() => latest.current(input), restMs);
    return () => window.clearTimeout(timer);
  }, [input, restMs]);
}

export function PromptsPage(ctx: PageContext) {
  const [tab, setTab] = useState<Tab>("personal");
  const [searchInput, setSearchInput] = useState("");
  const [searchText, setSearchText] = useState("");
  const [typeFilter, setTypeFilter] = useState("");
  const [audienceFilter, setAudienceFilter] = useState("");
  const [categoryFilter, setCategoryFilter] = useState("");
  const [favouritesOnly, setFavouritesOnly] = useState(false);
  const [view, setViewState] = useState<View>(storedView);
  const [pageNumber, setPageNumber] = useState(0);
  const [page, setPage] = useState<PromptPage>({ rows: [], total: 0 });
  const [loaded, setLoaded] = useState(false);
  const [answered, setAnswered] = useState(false); // the latest page request answered (not failed)
  const [shelves, setShelves] = useState<ShelfRows[] | null>(null);
  const [audiences, setAudiences] = useState<string[]>([]);
  const [categories, setCategories] = useState<string[]>([]);
  const [openId, setOpenId] = useState<number | null>(null);
  const [fetched, setFetched] = useState<Prompt | null>(null);
  const [status, setStatus] = useState<LibraryStatus | null>(null);
  const [savedCopies, setSavedCopies] = useState<Record<number, number>>({});
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [saving, setSaving] = useState(false);
  const savingNow = useRef(false);
  const [folder, setFolder] = useState("");
  const [error, setError] = useState("");
  const [editor, setEditor] = useState<{ form: EditorForm; detailsOpen: boolean } | null>(null);
  const [pendingDelete, setPendingDelete] = useState<number | null>(null);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [reloadTick, setReloadTick] = useState(0);
  const requests = useRef(latestRequests());

  const pageSize = view === "grid" ? GRID_PAGE : LIST_PAGE;
  const onLibrary = tab === "library";
  const filtersActive =
    searchText !== "" || typeFilter !== "" || favouritesOnly || (onLibrary && (audienceFilter !== "" || categoryFilter !== ""));
  const pictures: PictureContext = { folderKnown: folder !== "", offline: ctx.dictate.offlineLock };
  const libraryCount = status?.count ?? 0;

  const reload = useCallback(() => setReloadTick((n) => n + 1), []);

  // ---- Loading ----

  useEffect(() => {
    const n = requests.current.next();
    const query = {
      scope: tab,
      text: searchText,
      media_type: typeFilter,
      audience: onLibrary ? audienceFilter : "",
      category: onLibrary ? categoryFilter : "",
      favourites_only: !onLibrary && favouritesOnly,
      limit: pageSize,
      offset: pageNumber * pageSize,
    };
    invoke<PromptPage>("page_prompts", { query }).then(
      (answer) => {
        if (!requests.current.isLatest(n)) return;
        setPage(answer);
        setLoaded(true);
        setAnswered(true);
      },
      () => {
        if (!requests.current.isLatest(n)) return;
        setLoaded(true);
        setAnswered(false);
      },
    );
    invoke<LibraryStatus>("prompt_library_status").then(setStatus, () => {});
  }, [tab, searchText, typeFilter, audienceFilter, categoryFilter, favouritesOnly, pageNumber, pageSize, onLibrary, reloadTick]);

  useEffect(() => {
    invoke<string>("prompt_image_dir").then(setFolder, () => {});
    invoke("prune_prompt_images").catch(() => {});
  }, []);

  useBackendEvent("history-key-state", reload);
  usePageShown(reload);

  useEffect(() => {
    if (!onLibrary) return;
    invoke<string[]>("prompt_facet_values", { column: "audience", scope: "library" }).then(setAudiences, () => {});
    invoke<string[]>("prompt_facet_values", { column: "category", scope: "library" }).then(setCategories, () => {});
  }, [onLibrary, libraryCount]);

  const overviewDue = onLibrary && !filtersActive && openId === null && editor === null;
  useEffect(() => {
    if (!overviewDue) return;
    let stale = false;
    setShelves(null);
    Promise.all(
      SHELVES.map((shelf) =>
        invoke<PromptPage>("page_prompts", { query: { scope: "library", ...shelf.filter, limit: SHELF_ROWS } }).then(
          (answer) => ({ shelf, rows: answer.rows, total: answer.total }),
          () => ({ shelf, rows: [] as Prompt[], total: 0 }),
        ),
      ),
    ).then((all) => {
      if (!stale) setShelves(all.filter((s) => s.rows.length > 0));
    });
    return () => {
      stale = true;
    };
  }, [overviewDue, libraryCount]);

  // Saved marks for every prompt on screen of the Library tab.
  const shownIds = useMemo(() => {
    if (!onLibrary) return "";
    const ids = new Set<number>(page.rows.map((p) => p.id));
    for (const s of shelves ?? []) for (const p of s.rows) ids.add(p.id);
    return [...ids].sort((a, b) => a - b).join(",");
  }, [onLibrary, page.rows, shelves]);
  useEffect(() => {
    if (!shownIds) return;
    let stale = false;
    const ids = shownIds.split(",").map(Number);
    Promise.all(
      ids.map((id) =>
        invoke<number | null>("saved_copy_of_prompt", { id }).then(
          (copy) => [id, copy] as const,
          () => [id, null] as const,
        ),
      ),
    ).then((pairs) => {
      if (stale) return;
      const copies: Record<number, number> = {};
      for (const [id, copy] of pairs) if (typeof copy === "number") copies[id] = copy;
      setSavedCopies(copies);
    });
    return () => {
      stale = true;
    };
  }, [shownIds]);

  // ---- Search, filters and view ----

  useRestingText(searchInput, SEARCH_REST_MS, (text) => {
    if (text === searchText) return;
    setSearchText(text);
    setPageNumber(0);
  });

  const handedIn = useRef(0);
  useEffect(() => {
    const { text, n } = ctx.promptsSearch;
    if (n === 0 || n === handedIn.current) return;
    handedIn.current = n;
    setTab("library");
    setEditor(null);
    setOpenId(null);
    setFetched(null);
    setTypeFilter("");
    setAudienceFilter("");
    setCategoryFilter("");
    setFavouritesOnly(false);
    setSearchInput(text);
    setSearchText(text);
    setPageNumber(0);
  }, [ctx.promptsSearch]);

  const chooseTab = (next: string) => {
    setTab(next as Tab);
    setEditor(null);
    setOpenId(null);
    setPageNumber(0);
  };
  const setView = (next: View) => {
    setViewState(next);
    setPageNumber(0);
    try {
      window.localStorage.setItem(VIEW_KEY, next);
    } catch {
      // Storage blocked: the choice lasts until the page reloads.
    }
  };
  const filterChanged = <T,>(set: (v: T) => void) => (value: T) => {
    set(value);
    setPageNumber(0);
  };
  const clearFilters = () => {
    setSearchInput("");
    setSearchText("");
    setTypeFilter("");
    setAudienceFilter("");
    setCategoryFilter("");
    setFavouritesOnly(false);
    setPageNumber(0);
  };
  const seeAll = (filter: ShelfFilter) => {
    setSearchInput("");
    setSearchText("");
    setFavouritesOnly(false);
    setAudienceFilter(filter.audience ?? "");
    setCategoryFilter(filter.category ?? "");
    setTypeFilter(filter.media_type ?? "");
    setPageNumber(0);
    setOpenId(null);
  };

  // ---- The prompt on show ----

  const shown: Prompt | null = useMemo(() => {
    if (openId === null) return null;
    const inRows = page.rows.find((p) => p.id === openId);
    if (inRows) return inRows;
    for (const s of shelves ?? []) {
      const inShelf = s.rows.find((p) => p.id === openId);
      if (inShelf) return inShelf;
    }
    return fetched?.id === openId ? fetched : null;
  }, [openId, page.rows, shelves, fetched]);

  const copy = (prompt: Prompt) => {
    invoke("use_prompt", { id: prompt.id, mode: "copy" }).then(
      () => showToast("Copied"),
      (failure) => setError(failureSentence(failure)),
    );
  };

  const openCopy = async (id: number) => {
    try {
      const copyPrompt = await invoke<Prompt | null>("get_prompt", { id });
      if (copyPrompt) setFetched(copyPrompt);
      setTab("personal");
      setEditor(null);
      setPageNumber(0);
      setOpenId(id);
    } catch (failure) {
      setError(failureSentence(failure));
    }
  };

  const saveToPalette = async (prompt: Prompt) => {
    if (prompt.locked && savedCopies[prompt.id] === undefined) {
      setOpenId(prompt.id);
      return;
    }
    if (savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    setError("");
    try {
      const copyId = await invoke<number>("save_library_prompt", { id: prompt.id });
      setSavedCopies((copies) => ({ ...copies, [prompt.id]: copyId }));
      showToast("Saved to My Palette");
      invoke<LibraryStatus>("prompt_library_status").then(setStatus, () => {});
      await openCopy(copyId);
    } catch (failure) {
      setError(failureSentence(failure));
      invoke<LibraryStatus>("prompt_library_status").then(setStatus, () => {});
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  // ---- Personal actions ----

  const pendingTimer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(pendingTimer.current), []);
  const markPending = (id: number) => {
    setPendingDelete(id);
    window.clearTimeout(pendingTimer.current);
    pendingTimer.current = window.setTimeout(
      () => setPendingDelete((current) => (current === id ? null : current)),
      DELETE_PENDING_MS,
    );
  };
  const deletePrompt = async (prompt: Prompt) => {
    if (pendingDelete !== prompt.id) {
      markPending(prompt.id);
      return;
    }
    setPendingDelete(null);
    if (openId === prompt.id) setOpenId(null);
    try {
      await invoke("delete_prompt", { id: prompt.id });
      showToast("Deleted");
      reload();
      invoke("prune_prompt_images").catch(() => {});
    } catch (failure) {
      setError(failureSentence(failure));
    }
  };
  const afterWrite = () => {
    if (tab !== "personal") {
      setTab("personal");
      setPageNumber(0);
    } else {
      reload();
    }
  };
  const duplicatePrompt = async (prompt: Prompt) => {
    try {
      await invoke<number>("duplicate_prompt", { id: prompt.id });
      showToast("Duplicated");
      afterWrite();
    } catch (failure) {
      setError(failureSentence(failure));
    }
  };
  const toggleFavourite = (prompt: Prompt) => {
    invoke("set_prompt_favourite", { id: prompt.id, on: !prompt.favourite }).then(reload, reload);
  };
  const openEditor = (prompt: Prompt | null) => {
    setError("");
    setOpenId(null);
    setEditor({ form: formOf(prompt), detailsOpen: detailsOpenFor(prompt) });
  };
  const personalActions = (prompt: Prompt): PersonalActionProps => ({
    prompt,
    pending: pendingDelete === prompt.id,
    onFavourite: () => toggleFavourite(prompt),
    onEdit: () => openEditor(prompt),
    onDelete: () => void deletePrompt(prompt),
    onKeep: () => setPendingDelete(null),
    onDuplicate: () => void duplicatePrompt(prompt),
  });

  const savePrompt = async () => {
    if (!editor) return;
    setError("");
    const existing = editor.form.id !== null;
    try {
      await invoke<number>("save_prompt", { input: saveInput(editor.form) });
      setEditor(null);
      showToast(existing ? "Saved" : "Prompt saved");
      afterWrite();
    } catch (failure) {
      setError(failureSentence(failure));
    }
  };

  // ---- The catalogue ----

  useBackendEvent<Progress>("library-progress", (payload) => {
    setBusy(true);
    setProgress(payload);
  });
  useBackendEvent<{ images_skipped?: number }>("library-done", (payload) => {
    setBusy(false);
    setProgress(null);
    setOpenId(null);
    reload();
    showToast((payload?.images_skipped ?? 0) > 0 ? "Library updated. Some pictures could not be fetched." : "Library updated");
  });
  useBackendEvent<string>("library-error", (payload) => {
    setBusy(false);
    setProgress(null);
    setError(String(payload));
  });
  const getLibrary = () => {
    setError("");
    setBusy(true);
    setProgress({ done: 0, total: 0, phase: "starting" });
    invoke("fetch_prompt_library").catch((failure) => {
      setBusy(false);
      setProgress(null);
      setError(failureSentence(failure));
    });
  };
  const removeLibrary = async () => {
    setConfirmRemove(false);
    try {
      await invoke<number>("clear_prompt_library");
      setOpenId(null);
      clearFilters();
      reload();
      showToast("Library removed");
    } catch (failure) {
      setError(failureSentence(failure));
    }
  };

  // ---- Drawing ----

  // A failed read does not claim that the list is empty.
  const emptyPalette = !onLibrary && loaded && answered && !filtersActive && page.total === 0 && editor === null && openId === null;
  const showShelves = overviewDue && shelves !== null && shelves.length > 0;
  const toolsShown = editor === null && !emptyPalette;
  const pages = pageCount(page.total, pageSize);

  const header = emptyPalette ? (
    <EmptyState
      className="pr-empty-palette"
      photo={pictureFor("prompts")}
      eyebrow="Prompts"
      title={
        <>
          Nothing here <em>yet</em>
        </>
      }
      text={`Write a prompt, or save one from the Library. Everything on this list appears in the floating icon's palette, and none of it leaves this ${machineWord}.`}
      action={
        <Button variant="primary" icon="plus" onClick={() => openEditor(null)}>
          New prompt
        </Button>
      }
    />
  ) : (
    <PageHeader
      title="Prompts"
      sub={`Your own prompts, and the ones you save from the library. Search from the floating icon to find any of them. Your prompts and your searches stay on this ${machineWord}.`}
      actions={
        onLibrary ? (
          <>
            <Button variant="primary" icon="download" busy={busy} onClick={getLibrary}>
              {libraryCount > 0 ? "Check for new prompts" : "Get the library"}
            </Button>
            {libraryCount > 0 && (
              <OverflowMenu
                label="More actions for the library"
                items={[{ id: "remove", label: "Remove the library", icon: "trash", danger: true, onSelect: () => setConfirmRemove(true) }]}
              />
            )}
          </>
        ) : (
          editor === null && (
            <Button variant="primary" icon="plus" onClick={() => openEditor(null)}>
              New prompt
            </Button>
          )
        )
      }
    />
  );

  const crumbLabel = categoryFilter || audienceFilter || (typeFilter ? `${typeFilter} prompts` : "Searching");
  const listTitle = (() => {
    if (onLibrary) {
      if (libraryCount === 0) return "No library on this computer yet";
      if (filtersActive) return `${plural(page.total, "prompt")}${searchText ? " matching" : ""}`;
      const from = status?.imported_at ? `, from ${status.imported_at.slice(0, 10)}` : "";
      return `The library${from}`;
    }
    return `${plural(page.total, "prompt")}${favouritesOnly ? " marked favorite" : ""}${searchText ? " matching" : ""}`;
  })();

  const renderPrompts = (rows: Prompt[]) =>
    view === "grid" ? (
      <div className="pr-grid">
        {rows.map((p) => (
          <PromptCard
            key={p.id}
            prompt={p}
            pictures={pictures}
            saved={onLibrary && savedCopies[p.id] !== undefined}
            onOpen={() => setOpenId(p.id)}
          />
        ))}
      </div>
    ) : (
      <div className="pr-list" role="list">
        {rows.map((p) => (
          <PromptRow
            key={p.id}
            tab={tab}
            prompt={p}
            pictures={pictures}
            saved={savedCopies[p.id] !== undefined}
            onOpen={() => setOpenId(p.id)}
            copy={() => copy(p)}
            onSave={() => void saveToPalette(p)}
            personal={onLibrary ? undefined : personalActions(p)}
          />
        ))}
      </div>
    );

  const topicShelves = (shelves ?? []).filter((s) => !s.shelf.picture);
  const pictureShelves = (shelves ?? []).filter((s) => s.shelf.picture);

  let content;
  if (editor) {
    content = (
      <PromptEditor
        form={editor.form}
        detailsOpen={editor.detailsOpen}
        pictures={pictures}
        onPatch={(patch) => setEditor((e) => (e ? { ...e, form: { ...e.form, ...patch } } : e))}
        onDetails={(open) => setEditor((e) => (e ? { ...e, detailsOpen: open } : e))}
        onSave={() => void savePrompt()}
        onCancel={() => {
          setEditor(null);
          setError("");
        }}
        onError={setError}
      />
    );
  } else if (shown) {
    content = (
      <PromptDetail
        tab={tab}
        prompt={shown}
        pictures={pictures}
        savedCopy={savedCopies[shown.id] ?? null}
        saving={saving}
        onBack={() => setOpenId(null)}
        copy={() => copy(shown)}
        onSave={() => void saveToPalette(shown)}
        onOpenCopy={() => void openCopy(savedCopies[shown.id])}
        personal={onLibrary ? undefined : personalActions(shown)}
      />
    );
  } else if (emptyPalette) {
    content = null;
  } else if (onLibrary && libraryCount === 0 && !filtersActive && loaded) {
    content = (
      <EmptyState
        title={
          <>
            A shelf of <em>good</em> prompts
          </>
        }
        text={`Written for the work you actually do. Get it once, and it stays on this ${machineWord}.`}
        action={
          <Button variant="primary" icon="download" busy={busy} onClick={getLibrary}>
            Get the library
          </Button>
        }
      />
    );
  } else if (showShelves) {
    content = (
      <div className="pr-shelves">
        {topicShelves.map(({ shelf, rows, total }) => (
          <section key={shelf.id} className="pr-shelf" aria-label={shelf.title}>
            <header className="pr-shelf-head">
              <h2>{shelf.title}</h2>
              {total > rows.length && (
                <Button size="sm" variant="quiet" onClick={() => seeAll(shelf.filter)}>
                  See all
                </Button>
              )}
            </header>
            {shelf.note && <p className="pr-shelf-note">{shelf.note}</p>}
            {renderPrompts(rows)}
          </section>
        ))}
        {pictureShelves.length > 0 && (
          <section className="pr-shelf pr-shelf-group" aria-label="Making images">
            <header className="pr-shelf-head">
              <h2>Making images</h2>
              <Button size="sm" variant="quiet" onClick={() => seeAll({ media_type: "Image" })}>
                See all
              </Button>
            </header>
            <p className="pr-shelf-note">Prompts that produce a picture rather than text. Grouped by what is in front of the lens.</p>
            {pictureShelves.map(({ shelf, rows }) => (
              <section key={shelf.id} className="pr-shelf" aria-label={shelf.title}>
                <header className="pr-shelf-head">
                  <h3>{shelf.title}</h3>
                  <Button size="sm" variant="quiet" onClick={() => seeAll(shelf.filter)}>
                    See all
                  </Button>
                </header>
                {renderPrompts(rows)}
              </section>
            ))}
          </section>
        )}
      </div>
    );
  } else if (loaded && page.rows.length === 0 && filtersActive) {
    content = (
      <EmptyState
        title={onLibrary ? "Nothing in the library matches" : "Nothing matches"}
        text="Try another word, or clear the filters."
        action={<Button onClick={clearFilters}>Clear the filters</Button>}
      />
    );
  } else {
    content = (
      <>
        {view === "list" && page.rows.length > 0 && <h2 className="pr-list-title">{listTitle}</h2>}
        {renderPrompts(page.rows)}
        {page.total > pageSize && (
          <nav className="pr-pager" aria-label="Pages of prompts">
            <Button size="sm" disabled={pageNumber === 0} onClick={() => (setPageNumber((n) => Math.max(0, n - 1)), setOpenId(null))}>
              Previous
            </Button>
            <span>
              Page {(pageNumber + 1).toLocaleString()} of {pages.toLocaleString()}
              {!onLibrary && ` · ${plural(page.total, "prompt")}`}
            </span>
            <Button
              size="sm"
              disabled={pageNumber >= pages - 1}
              onClick={() => (setPageNumber((n) => Math.min(pages - 1, n + 1)), setOpenId(null))}
            >
              Next
            </Button>
          </nav>
        )}
      </>
    );
  }

  const progressText = !progress
    ? ""
    : progress.phase === "saving"
      ? "Saving the library"
      : progress.total > 0
        ? `Getting the pictures, ${progress.done.toLocaleString()} of ${progress.total.toLocaleString()}`
        : "Asking for the library";

  return (
    <section className="page pr-page" aria-label="Prompts">
      {header}
      <Tabs
        label="Prompt lists"
        value={tab}
        onChange={chooseTab}
        tabs={[
          { id: "personal", label: "My Palette", count: status?.personal_count ?? null },
          { id: "library", label: "Library" },
        ]}
      />
      <p className="pr-tab-note">
        {onLibrary
          ? `Browse and save what you need. Saving puts a prompt on My Palette, which is what the floating icon searches.${status?.refresh_due && !busy ? " New prompts may be waiting." : ""}`
          : "When you search for a prompt from the floating icon, these are the ones that come back. Nothing from the Library shows up in that search until you save it here."}
      </p>
      {busy && progress && (
        <div className="pr-progress" role="status">
          <div
            className={progress.total > 0 ? "pr-progress-bar" : "pr-progress-bar pr-progress-waiting"}
            style={progress.total > 0 ? { width: `${Math.round((progress.done / progress.total) * 100)}%` } : undefined}
          />
          <span>{progressText}. You can carry on using the app while this finishes.</span>
        </div>
      )}
      {toolsShown && (
        <div className="pr-tools">
          <TextInput
            type="search"
            aria-label={onLibrary ? "Search the library" : "Search your prompts"}
            placeholder={onLibrary ? "Search the library" : "Search your prompts"}
            spellCheck={false}
            value={searchInput}
            onChange={(e) => setSearchInput(e.target.value)}
          />
          {onLibrary && audiences.length > 0 && (
            <Select aria-label="Audience" value={audienceFilter} onChange={(e) => filterChanged(setAudienceFilter)(e.target.value)}>
              <option value="">Any audience</option>
              {audiences.map((a) => (
                <option key={a} value={a}>
                  For {a.toLowerCase()}
                </option>
              ))}
            </Select>
          )}
          {onLibrary && categories.length > 0 && (
            <Select aria-label="Category" value={categoryFilter} onChange={(e) => filterChanged(setCategoryFilter)(e.target.value)}>
              <option value="">Any category</option>
              {categories.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </Select>
          )}
          <Select aria-label="Type" value={typeFilter} onChange={(e) => filterChanged(setTypeFilter)(e.target.value)}>
            <option value="">All types</option>
            {TYPES.map((t) => (
              <option key={t} value={t}>
                {t}
              </option>
            ))}
          </Select>
          {openId === null && (
            <SegmentedControl
              label="View"
              size="sm"
              value={view}
              onChange={(v) => setView(v as View)}
              options={[
                { id: "grid", label: "Grid" },
                { id: "list", label: "List" },
              ]}
            />
          )}
          {!onLibrary && (
            <Button
              size="sm"
              icon="star"
              aria-pressed={favouritesOnly}
              className={favouritesOnly ? "pr-favourites-on" : undefined}
              onClick={() => filterChanged(setFavouritesOnly)(!favouritesOnly)}
            >
              Favorites
            </Button>
          )}
        </div>
      )}
      {onLibrary && filtersActive && openId === null && editor === null && (
        <div className="pr-crumb">
          <Button size="sm" variant="quiet" icon="back" onClick={clearFilters}>
            All shelves
          </Button>
          <span>
            {crumbLabel}
            {searchText && ` matching “${searchText}”`}
          </span>
        </div>
      )}
      {error && (
        <div className="pr-error" role="alert">
          {error}
        </div>
      )}
      <div className="pr-content">{content}</div>
      {confirmRemove && (
        <ConfirmDialog
          title="Remove the library?"
          text={`The library will be removed from this ${machineWord}. The prompts on My Palette stay exactly where they are, and you can get the library again whenever you like.`}
          confirmLabel="Remove the library"
          cancelLabel="Keep it"
          onConfirm={() => void removeLibrary()}
          onCancel={() => setConfirmRemove(false)}
        />
      )}
    </section>
  );
}
