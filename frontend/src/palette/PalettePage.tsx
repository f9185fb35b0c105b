// The prompt palette's page: one search field over the person's own prompts ("My Palette") that opens into a
// list as soon as there is something to show, picks a prompt by keyboard or pointer and hands it to
// `use_prompt`. It reports the height it needs, so that the window always fits it, and hides the palette on
// Escape and when the window loses the focus. It starts afresh each time it leaves the screen, so that the field is
// empty before the next show's keys arrive: the "palette-shown" of that show may reach the page after the person has
// typed, and keeps what was typed. A "palette-shown" while the palette is on screen (the shortcut pressed again)
// starts it afresh, except while a copy notice holds.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { Badge, Icon, cx } from "../kit";
import { useBackendEvent } from "../frame/useBackendEvent";
import { PromptArt, type PictureContext } from "../prompts/PromptViews";
import { failureSentence, latestRequests, type Prompt, type PromptPage } from "../prompts/promptsModel";
import "../prompts/prompts.css";
import { invoke } from "../transport";
import {
  COPY_NOTICE_MS,
  EMPTY_PALETTE,
  FOCUS_FIRST_MS,
  FOCUS_TRIES,
  LIBRARY_COUNT_REST_MS,
  NO_FACET,
  allLabel,
  chipChoices,
  copiedNotice,
  focusRetryDelay,
  highlightMatches,
  isExpanded,
  libraryHint,
  nothingMatches,
  searchKey,
  searchQuery,
  typeBadge,
  type Facet,
} from "./paletteModel";
import "./palette.css";

type Mode = "insert" | "copy";

function Highlighted({ text, query }: { text: string; query: string }) {
  return (
    <>
      {highlightMatches(text, query).map((stretch, i) =>
        stretch.hit ? (
          <mark key={i} className="palette-hit">
            {stretch.text}
          </mark>
        ) : (
          <span key={i}>{stretch.text}</span>
        ),
      )}
    </>
  );
}

const ignore = () => {};
const keepFocus = (event: MouseEvent) => event.preventDefault();

async function loadFacet(): Promise<Facet> {
  try {
    const categories = await invoke<string[]>("prompt_facet_values", { column: "category", scope: "personal" });
    if (categories.length > 0) return { column: "category", values: categories };
    const types = await invoke<string[]>("prompt_facet_values", { column: "media_type", scope: "personal" });
    return { column: "media_type", values: types };
  } catch {
    return NO_FACET;
  }
}

export function PalettePage() {
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<Prompt[]>([]);
  const [selected, setSelected] = useState(0);
  const [notice, setNotice] = useState("");
  const [entering, setEntering] = useState(false);
  const [browse, setBrowse] = useState(false);
  const [facet, setFacet] = useState<Facet>(NO_FACET);
  const [filter, setFilter] = useState("");
  const [chipOpen, setChipOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [imageDir, setImageDir] = useState("");
  const [offline, setOffline] = useState(false);
  const [libraryMatches, setLibraryMatches] = useState(0);

  // The query of the list on screen, and the latest search sent: Enter acts on the list of the query typed.
  const [listQuery, setListQuery] = useState<string | null>(null);
  const lastSearch = useRef<{ key: string; answer: Promise<Prompt[]> } | null>(null);

  const busyRef = useRef(false);
  const typedSinceReset = useRef(false);
  const awaitingShow = useRef(true);
  const noticeHold = useRef(false);
  const searches = useRef(latestRequests());
  const counts = useRef(latestRequests());
  const input = useRef<HTMLInputElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const noticeLine = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const focusTimer = useRef<number | undefined>(undefined);

  const expanded = isExpanded({ chipOpen, query, filter, browse });
  const choices = chipChoices(facet);
  const solid = true; // this desktop gives no frosted backdrop, so the page draws its own solid panel
  const pictures: PictureContext = { folderKnown: imageDir !== "", offline };

  const setBusyBoth = (on: boolean) => {
    busyRef.current = on;
    setBusy(on);
  };

  // The window may get the keyboard a moment after it shows: try until the field and the page both have it.
  const focusSearch = useCallback(() => {
    window.clearTimeout(focusTimer.current);
    let tries = 0;
    const attempt = () => {
      const field = input.current;
      if (field) field.focus();
      tries += 1;
      const held = field !== null && document.activeElement === field && document.hasFocus();
      if (!held && tries < FOCUS_TRIES) focusTimer.current = window.setTimeout(attempt, focusRetryDelay(tries - 1));
    };
    focusTimer.current = window.setTimeout(attempt, FOCUS_FIRST_MS);
  }, []);

  // The state of a palette just opened: an empty field over a closed list.
  const startAfresh = useCallback(() => {
    typedSinceReset.current = false;
    busyRef.current = false;
    setBusy(false);
    setQuery("");
    setNotice("");
    setBrowse(false);
    setChipOpen(false);
    setFilter("");
  }, []);

  const leftTheScreen = useCallback(() => {
    startAfresh();
    awaitingShow.current = true;
  }, [startAfresh]);

  const hidePalette = useCallback(() => {
    leftTheScreen();
    invoke("hide_prompt_palette").catch(ignore);
  }, [leftTheScreen]);

  const reloadFacet = useCallback(() => {
    loadFacet().then(setFacet);
  }, []);

  useEffect(() => {
    invoke<string>("prompt_image_dir").then(setImageDir, ignore);
    invoke<boolean>("get_offline_lock").then(setOffline, ignore);
    reloadFacet();
    focusSearch();
    return () => window.clearTimeout(focusTimer.current);
  }, [reloadFacet, focusSearch]);

  useBackendEvent("palette-shown", () => {
    if (noticeHold.current) return;
    const typedSinceThisShow = awaitingShow.current && typedSinceReset.current;
    awaitingShow.current = false;
    if (!typedSinceThisShow) startAfresh();
    setEntering(false);
    requestAnimationFrame(() => setEntering(true));
    reloadFacet();
    invoke<boolean>("get_offline_lock").then(setOffline, ignore);
    focusSearch();
  });

  const sendSearch = (key: string, request: Record<string, unknown>) => {
    const answer = invoke<Prompt[]>("search_prompts", { query: request });
    lastSearch.current = { key, answer };
    return answer;
  };

  // Search as typed; only the answer to the latest request is used.
  useEffect(() => {
    const n = searches.current.next();
    const request = searchQuery(query, facet, filter);
    const key = searchKey(request);
    sendSearch(key, request).then(
      (found) => {
        if (!searches.current.isLatest(n)) return;
        setResults(found);
        setListQuery(key);
        setSelected(0);
      },
      () => {
        if (!searches.current.isLatest(n)) return;
        setResults([]);
        setListQuery(key);
      },
    );
  }, [query, filter, facet.column]);

  // Enter pressed before the search of the query typed has answered (a person who types and presses Enter at once)
  // waits for that answer and uses its first prompt, as the list shows it once it comes; the list on screen is
  // still the earlier query's.
  const pickForTypedQuery = (mode: Mode) => {
    const request = searchQuery(query, facet, filter);
    const key = searchKey(request);
    if (key === listQuery) {
      usePrompt(results[selected], mode);
      return;
    }
    const pending = lastSearch.current?.key === key ? lastSearch.current.answer : sendSearch(key, request);
    pending.then((found) => usePrompt(found[0], mode), ignore);
  };

  // How many catalogue prompts match, once typing rests.
  useEffect(() => {
    const n = counts.current.next();
    const text = query.trim();
    if (!text) {
      setLibraryMatches(0);
      return;
    }
    const timer = window.setTimeout(() => {
      invoke<PromptPage>("page_prompts", { query: { scope: "library", text, limit: 1 } }).then(
        (page) => counts.current.isLatest(n) && setLibraryMatches(page.total),
        () => counts.current.isLatest(n) && setLibraryMatches(0),
      );
    }, LIBRARY_COUNT_REST_MS);
    return () => window.clearTimeout(timer);
  }, [query]);

  useEffect(() => {
    const onBlur = () => {
      if (!busyRef.current) hidePalette();
    };
    window.addEventListener("blur", onBlur);
    return () => window.removeEventListener("blur", onBlur);
  }, [hidePalette]);

  // The window follows the page's height.
  useLayoutEffect(() => {
    const barHeight = bar.current?.offsetHeight ?? 0;
    const noticeHeight = noticeLine.current?.offsetHeight ?? 0;
    let listHeight = 0;
    if (list.current) {
      listHeight = list.current.scrollHeight;
      const max = parseFloat(getComputedStyle(list.current).maxHeight);
      if (Number.isFinite(max)) listHeight = Math.min(listHeight, max);
    }
    const height = barHeight + noticeHeight + listHeight;
    if (height > 0) invoke("set_palette_height", { height }).catch(ignore);
  }, [expanded, results, notice, query, libraryMatches]);

  const usePrompt = async (prompt: Prompt | undefined, mode: Mode) => {
    if (!prompt || busyRef.current) return;
    setBusyBoth(true);
    try {
      const answer = await invoke<string>("use_prompt", { id: prompt.id, mode });
      if (answer === "copied") {
        setNotice(copiedNotice(mode));
        noticeHold.current = true;
        invoke("open_prompt_palette").catch(ignore);
        window.setTimeout(() => {
          noticeHold.current = false;
          hidePalette();
        }, COPY_NOTICE_MS);
      } else {
        leftTheScreen(); // the paste hid the palette
      }
    } catch (failure) {
      setNotice(failureSentence(failure));
      setBusyBoth(false);
    }
  };

  const chooseFilter = (value: string) => {
    setFilter(value);
    setChipOpen(false);
    setSelected(0);
    focusSearch();
  };

  const openChip = () => {
    if (chipOpen) {
      setChipOpen(false);
      setSelected(0);
      return;
    }
    setChipOpen(true);
    setSelected(Math.max(0, choices.indexOf(filter)));
  };

  const onKeyDown = (event: KeyboardEvent) => {
    typedSinceReset.current = true;
    const count = chipOpen ? choices.length : results.length;
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        if (!expanded) setBrowse(true);
        else setSelected((s) => Math.min(s + 1, Math.max(count - 1, 0)));
        break;
      case "ArrowUp":
        event.preventDefault();
        setSelected((s) => Math.max(s - 1, 0));
        break;
      case "ArrowRight":
      case "ArrowLeft":
        if (!chipOpen) break;
        event.preventDefault();
        setSelected((s) => Math.min(Math.max(s + (event.key === "ArrowRight" ? 1 : -1), 0), count - 1));
        break;
      case "Enter":
        event.preventDefault();
        if (!expanded) break;
        if (chipOpen) chooseFilter(choices[selected] ?? "");
        else pickForTypedQuery(event.shiftKey || event.metaKey || event.ctrlKey ? "copy" : "insert");
        break;
      case "Escape":
        event.preventDefault();
        if (chipOpen) {
          setChipOpen(false);
          setSelected(0);
        } else {
          hidePalette();
        }
        break;
    }
  };

  const onFramePress = (event: MouseEvent) => {
    if (solid && event.target === event.currentTarget) hidePalette();
  };

  const chipLabel = filter || allLabel(facet.column);
  const emptyText = nothingMatches(query, filter);
  const trimmed = query.trim();

  return (
    <div className="small-window palette-frame" data-window="palette" onMouseDown={onFramePress}>
      <div
        className={cx("palette", expanded && "palette-open", entering && "entering", solid && "palette-solid")}
        onKeyDown={onKeyDown}
      >
        <div className="palette-bar" ref={bar}>
          <span className="palette-mark" aria-hidden="true">
            <Icon name="search" size={18} />
          </span>
          <input
            ref={input}
            className="palette-input"
            type="text"
            value={query}
            placeholder="Search your prompts…"
            spellCheck={false}
            autoComplete="off"
            autoCorrect="off"
            aria-label="Search your prompts"
            onChange={(event) => {
              typedSinceReset.current = true;
              setQuery(event.target.value);
            }}
          />
          {facet.values.length > 0 && (
            <button
              type="button"
              className={cx("palette-chip", chipOpen && "palette-chip-open")}
              aria-label={`Filter: ${chipLabel}`}
              aria-expanded={chipOpen}
              onMouseDown={keepFocus}
              onClick={openChip}
            >
              {chipLabel}
            </button>
          )}
        </div>
        {notice && (
          <div className="palette-notice" role="status" ref={noticeLine}>
            {notice}
          </div>
        )}
        {expanded && (
          <div className="palette-list" ref={list} role="listbox" aria-label={chipOpen ? "Filters" : "Prompts"}>
            {chipOpen &&
              choices.map((value, i) => (
                <div
                  key={value || "all"}
                  role="option"
                  aria-selected={i === selected}
                  className={cx("palette-choice", i === selected && "palette-selected")}
                  onMouseDown={keepFocus}
                  onMouseMove={() => setSelected(i)}
                  onClick={() => chooseFilter(value)}
                >
                  <span>{value || allLabel(facet.column)}</span>
                  {value === filter && <span className="palette-chosen" aria-label="chosen">✓</span>}
                </div>
              ))}
            {!chipOpen &&
              results.map((prompt, i) => (
                <div
                  key={prompt.id}
                  role="option"
                  aria-selected={i === selected}
                  className={cx("palette-row", i === selected && "palette-selected")}
                  onMouseDown={keepFocus}
                  onMouseMove={() => setSelected(i)}
                  onClick={() => usePrompt(prompt, "insert")}
                >
                  <PromptArt prompt={prompt} pictures={pictures} size="tile" />
                  <span className="palette-row-text">
                    <span className="palette-row-title">
                      <span className="palette-title-text">
                        <Highlighted text={prompt.title} query={query} />
                      </span>
                      {prompt.favourite && <span className="palette-star" aria-label="favourite">★</span>}
                    </span>
                    {prompt.summary && (
                      <span className="palette-row-summary">
                        <Highlighted text={prompt.summary} query={query} />
                      </span>
                    )}
                  </span>
                  {typeBadge(prompt) && <Badge>{typeBadge(prompt)}</Badge>}
                  {i === selected && <span className="palette-enter" aria-hidden="true">↵</span>}
                </div>
              ))}
            {!chipOpen && results.length === 0 && (
              <div className="palette-empty">
                {emptyText ?? (
                  <>
                    <p>{EMPTY_PALETTE}</p>
                    <button
                      type="button"
                      className="palette-link"
                      onMouseDown={keepFocus}
                      onClick={() => invoke("open_prompts_page").catch(ignore)}
                    >
                      Open Prompts
                    </button>
                  </>
                )}
              </div>
            )}
            {!chipOpen && trimmed !== "" && libraryMatches > 0 && (
              <button
                type="button"
                className="palette-library"
                onMouseDown={keepFocus}
                onClick={() => invoke("open_prompts_page", { query: trimmed }).catch(ignore)}
              >
                {libraryHint(libraryMatches)}
              </button>
            )}
          </div>
        )}
        {busy && <span className="palette-busy" aria-hidden="true" />}
      </div>
    </div>
  );
}
