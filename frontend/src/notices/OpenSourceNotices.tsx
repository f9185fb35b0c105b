// The open-source notices dialog: every component of this build with its licence texts, searchable, one row open
// at a time. The document is generated at build time from the real dependencies and answered by the backend.
import { useEffect, useMemo, useRef, useState } from "react";
import { Badge, Button, Icon, keepTabInside, TextInput } from "../kit";
import { productName } from "../platform";
import { openUrl } from "../state/shellOperations";
import { invoke } from "../transport";
import { filterNotices, itemKey, totalComponents, type NoticesDocument } from "./noticesModel";
import "./notices.css";

export function OpenSourceNotices({ onClose }: { onClose(): void }) {
  const [doc, setDoc] = useState<NoticesDocument | null>(null);
  const [error, setError] = useState("");
  const [search, setSearch] = useState("");
  const [openKey, setOpenKey] = useState<string | null>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;

  useEffect(() => {
    closeRef.current?.focus();
    let live = true;
    invoke<string>("get_open_source_notices").then(
      (text) => {
        if (!live) return;
        try {
          setDoc(JSON.parse(text) as NoticesDocument);
        } catch {
          setError("The open-source notices could not be read in this copy of the app.");
        }
      },
      (reason) => live && setError(String(reason)),
    );
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") latestClose.current();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      live = false;
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  const shown = useMemo(() => (doc ? filterNotices(doc.groups, search) : []), [doc, search]);

  return (
    <div className="osl-scrim" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className="osl-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="osl-title"
        onKeyDown={keepTabInside}
      >
        <header className="osl-head">
          <div>
            <h2 className="osl-title" id="osl-title">
              Open-source <em>licenses</em>
            </h2>
            <p className="osl-lede">
              {doc
                ? `${productName} ${doc.version} is built on ${totalComponents(doc.groups)} open-source components. Their licenses ask that these notices travel with every copy, so here they are.`
                : "Loading the list"}
            </p>
          </div>
          <Button ref={closeRef} variant="quiet" size="sm" icon="x" iconOnly className="osl-close" onClick={onClose}>
            Close
          </Button>
        </header>
        <div className="osl-search">
          <TextInput
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="Search by name or license"
            aria-label="Search the components"
            spellCheck={false}
          />
        </div>
        <div className="osl-body">
          {error && (
            <div className="k-alert k-alert-danger" role="alert">
              <Icon name="warning" size={15} />
              <span>{error}</span>
            </div>
          )}
          {doc && shown.length === 0 && <p className="osl-empty">Nothing matches “{search}”.</p>}
          {shown.map((group) => (
            <section className="osl-group" key={group.id}>
              <h3 className="osl-group-title">
                {group.title} <span className="osl-count">{group.items.length}</span>
              </h3>
              {group.intro && <p className="osl-group-intro">{group.intro}</p>}
              <ul className="osl-list">
                {group.items.map((item) => {
                  const key = itemKey(group, item);
                  const open = key === openKey;
                  return (
                    <li className={open ? "osl-item open" : "osl-item"} key={key}>
                      <button
                        type="button"
                        className="osl-row"
                        aria-expanded={open}
                        onClick={() => setOpenKey(open ? null : key)}
                      >
                        <span className="osl-name">{item.name}</span>
                        {item.version && <span className="osl-version">{item.version}</span>}
                        <Badge className="osl-licence">{item.licence}</Badge>
                        <Icon name="chevrons" size={14} className="osl-chevron" />
                      </button>
                      {open && (
                        <div className="osl-detail">
                          {item.note && <p className="osl-note">{item.note}</p>}
                          <button type="button" className="osl-source" onClick={() => void openUrl(item.url)}>
                            {item.url} <Icon name="external" size={12} />
                          </button>
                          {item.texts.map((textKey) => (
                            <pre className="osl-text" key={textKey}>
                              {doc?.texts[textKey] ?? ""}
                            </pre>
                          ))}
                        </div>
                      )}
                    </li>
                  );
                })}
              </ul>
            </section>
          ))}
          {doc && (
            <p className="osl-foot">
              Generated on {doc.generatedOn} from the exact versions in this build. The same notices are in the file
              THIRD-PARTY-NOTICES.md inside the app.
            </p>
          )}
        </div>
      </div>
    </div>
  );
}
