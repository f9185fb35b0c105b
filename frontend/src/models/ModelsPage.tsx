// The AI Models page: the local models by kind with their download, use and delete actions, the cloud
// alternatives beside them, and the speed test. Its state lives in the shared store, so a download keeps showing
// its progress when the person leaves the page and comes back.
import { useEffect, useRef, useState } from "react";
import { Badge, Button, Icon, ListRow, PageHeader, SectionCard } from "../kit";
import type { PageContext } from "../frame/pageContext";
import type { SharedStore, SharedValues } from "../state/sharedStore";
import {
  KIND_SECTIONS,
  asEntries,
  cloudRows,
  localInUse,
  pageSub,
  rowAction,
  sizeText,
  speedHelp,
  type ModelEntry,
} from "./modelsView";
import { machineWord } from "../platform";
import "./models.css";

const DISARM_MS = 4000;

export function ModelsPage({ store, shared, onOpenPage, focusTick }: PageContext) {
  const [armed, setArmed] = useState<string | null>(null);
  const disarm = useRef<number | undefined>(undefined);

  useEffect(() => {
    void store.loadModels();
  }, [store, focusTick]);
  useEffect(() => () => window.clearTimeout(disarm.current), []);

  const arm = (id: string | null) => {
    window.clearTimeout(disarm.current);
    setArmed(id);
    if (id) disarm.current = window.setTimeout(() => setArmed(null), DISARM_MS);
  };

  const models = asEntries(shared.models);
  const assistantShown = shared.assistantOn || models.some((m) => m.kind === "assistant" && m.installed);

  return (
    <section className="models-page">
      <PageHeader title="AI Models" sub={pageSub(assistantShown)} />
      {shared.modelsMessage && (
        <div className="models-alert" role="alert">
          <Icon name="warning" size={16} />
          <span>{shared.modelsMessage}</span>
          <Button variant="quiet" size="sm" icon="refresh" onClick={() => onOpenPage("settings")}>
            Restore recommended settings
          </Button>
        </div>
      )}
      {KIND_SECTIONS.filter((section) => section.kind !== "assistant" || assistantShown).map((section) => (
        <SectionCard key={section.kind} title={section.title} className={`models-card models-${section.kind}`}>
          <p className="models-help">{section.help}</p>
          {models
            .filter((m) => m.kind === section.kind)
            .map((entry) => (
              <LocalRow
                key={entry.id}
                entry={entry}
                shared={shared}
                store={store}
                armed={armed === entry.id}
                onArm={arm}
              />
            ))}
          {cloudRows(section.kind).map((provider) => (
            <CloudRow
              key={`${section.kind}-${provider.id}`}
              kind={section.kind}
              provider={provider}
              shared={shared}
              store={store}
              onAddKey={() => onOpenPage("cloud")}
            />
          ))}
        </SectionCard>
      ))}
      <SectionCard title={`Speed on this ${machineWord}`} className="models-speed">
        <p className="models-help">{speedHelp(shared.ramGb)}</p>
        <div className="models-speed-row">
          <Button variant="primary" icon="bolt" busy={shared.benching} onClick={() => void store.benchmark()}>
            Test speed
          </Button>
          {shared.benchMs !== null && (
            <span className="models-speed-result">{(shared.benchMs / 1000).toFixed(1)}s per sentence</span>
          )}
        </div>
      </SectionCard>
    </section>
  );
}

function LocalRow({
  entry,
  shared,
  store,
  armed,
  onArm,
}: {
  entry: ModelEntry;
  shared: SharedValues;
  store: SharedStore;
  armed: boolean;
  onArm(id: string | null): void;
}) {
  const inUse = localInUse(entry, shared.speech.engine, shared.polish.provider);
  const action = rowAction(entry, inUse, shared.modelProgress[entry.id], armed);
  const title = (
    <>
      {entry.name}{" "}
      {inUse ? <Badge tone="ok">In use</Badge> : entry.isDefault ? <Badge>Recommended</Badge> : null}
      {!entry.fitsRam && <Badge tone="warn">Needs more memory</Badge>}
    </>
  );
  const sub = (
    <>
      <span>{entry.blurb}</span>
      <span className="models-can">
        <Icon name="check" size={13} /> {entry.canDo}
      </span>
      <span className="models-cannot">
        <Icon name="x" size={13} /> {entry.cannotDo}
      </span>
    </>
  );
  const meta = entry.installed ? `${sizeText(entry.sizeMb)} · downloaded` : sizeText(entry.sizeMb);
  return (
    <ListRow
      className="models-row"
      title={title}
      sub={sub}
      meta={meta}
      actionsAlways
      actions={<RowActions action={action} entry={entry} store={store} onArm={onArm} />}
    />
  );
}

function RowActions({
  action,
  entry,
  store,
  onArm,
}: {
  action: ReturnType<typeof rowAction>;
  entry: ModelEntry;
  store: SharedStore;
  onArm(id: string | null): void;
}) {
  switch (action.kind) {
    case "progress":
      return (
        <span className="models-progress" aria-label={`Downloading ${entry.name}`}>
          <span className="models-spinner" aria-hidden="true" />
          {Math.round(action.pct)}%
        </span>
      );
    case "inUse":
      return (
        <span className="models-in-use">
          <Icon name="check" size={14} /> In use
        </span>
      );
    case "confirmDelete":
      return (
        <span className="models-confirm">
          <span>Delete this model? It can be downloaded again.</span>
          <Button
            variant="danger"
            size="sm"
            onClick={() => {
              onArm(null);
              store.clearModelsMessage();
              void store.removeModel(entry.id);
            }}
          >
            Delete
          </Button>
          <Button variant="quiet" size="sm" onClick={() => onArm(null)}>
            Keep
          </Button>
        </span>
      );
    case "installed":
      return (
        <>
          {action.canUse && (
            <Button
              variant="primary"
              size="sm"
              onClick={() => {
                store.clearModelsMessage();
                void store.activateModel(entry.id);
              }}
            >
              Use this
            </Button>
          )}
          <Button variant="quiet" size="sm" icon="trash" onClick={() => onArm(entry.id)}>
            Delete
          </Button>
        </>
      );
    case "download":
      return (
        <Button variant="primary" size="sm" icon="download" onClick={() => void store.downloadModel(entry.id)}>
          Download
        </Button>
      );
  }
}

function CloudRow({
  kind,
  provider,
  shared,
  store,
  onAddKey,
}: {
  kind: string;
  provider: { id: string; name: string; note: string };
  shared: SharedValues;
  store: SharedStore;
  onAddKey(): void;
}) {
  const chosen = kind === "speech" ? shared.speech.engine === provider.id : shared.polish.provider === provider.id;
  const keySaved = shared.polish.keys[provider.id] === true;
  const use = () => {
    if (kind === "speech") {
      void store.setSpeechEngine(provider.id);
    } else {
      store.clearModelsMessage();
      void store.setPolishProvider(provider.id);
    }
  };
  return (
    <ListRow
      className="models-row models-cloud-row"
      title={
        <>
          {provider.name} <Badge tone="accent">Cloud</Badge>
          {chosen && <Badge tone="ok">In use</Badge>}
        </>
      }
      sub={provider.note}
      meta={keySaved ? "Key saved on the Cloud page" : "Needs an API key. Add one on the Cloud page"}
      actionsAlways
      actions={
        chosen ? (
          <span className="models-in-use">
            <Icon name="check" size={14} /> In use
          </span>
        ) : keySaved ? (
          <Button variant="primary" size="sm" onClick={use}>
            Use this
          </Button>
        ) : (
          <Button variant="quiet" size="sm" icon="key" onClick={onAddKey}>
            Add key
          </Button>
        )
      }
    />
  );
}
