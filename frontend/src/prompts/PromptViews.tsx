// The pieces the Prompts page draws a prompt with: its art, a card, a list row, the personal actions and the
// detail view.
import { useEffect, useState } from "react";
import { Badge, Button, Icon, OverflowMenu, cx } from "../kit";
import { promptImageSource } from "../transport";
import {
  artOf,
  exampleCaption,
  orderedExamples,
  pictureSource,
  placeholderChips,
  type Prompt,
  type Tab,
} from "./promptsModel";

export interface PictureContext {
  folderKnown: boolean;
  offline: boolean;
}

export function Picture({ value, pictures, alt, className }: { value: string; pictures: PictureContext; alt: string; className?: string }) {
  const src = pictureSource(value, pictures.folderKnown, pictures.offline, promptImageSource);
  if (!src) return null;
  return <img className={className} src={src} alt={alt} loading="lazy" draggable={false} />;
}

export function PromptArt({ prompt, pictures, size }: { prompt: Prompt; pictures: PictureContext; size: "tile" | "card" | "large" }) {
  const art = artOf(prompt);
  const word = prompt.category || prompt.media_type;
  return (
    <div className={cx("pr-art", `pr-art-${size}`)} aria-hidden="true">
      {art.kind === "picture" && <Picture value={art.value} pictures={pictures} alt="" className="pr-art-img" />}
      {art.kind === "monogram" && (
        <span className="pr-monogram">
          <span className="pr-monogram-letter">{art.letter}</span>
          {size !== "tile" && word && <span className="pr-monogram-word">{word}</span>}
        </span>
      )}
      {art.kind === "icon" && <Icon name={art.icon} size={size === "tile" ? 16 : 28} />}
    </div>
  );
}

export function PromptCard({ prompt, pictures, saved, onOpen }: { prompt: Prompt; pictures: PictureContext; saved: boolean; onOpen(): void }) {
  return (
    <button type="button" className="pr-card" onClick={onOpen}>
      <PromptArt prompt={prompt} pictures={pictures} size="card" />
      {saved && <span className="pr-saved-mark">Saved</span>}
      <span className="pr-card-title">{prompt.title}</span>
      {prompt.summary && <span className="pr-card-summary">{prompt.summary}</span>}
      {(prompt.audience || prompt.category) && (
        <span className="pr-card-meta">
          {prompt.audience && `For ${prompt.audience.toLowerCase()}`}
          {prompt.audience && prompt.category && " · "}
          {prompt.category}
        </span>
      )}
    </button>
  );
}

export interface PersonalActionProps {
  prompt: Prompt;
  pending: boolean;
  onFavourite(): void;
  onEdit(): void;
  onDelete(): void;
  onKeep(): void;
  onDuplicate(): void;
}

export function DeleteConfirm({ onDelete, onKeep }: { onDelete(): void; onKeep(): void }) {
  return (
    <span className="pr-confirm" role="group" aria-label="Delete this prompt?">
      <span className="pr-confirm-text">Delete this prompt?</span>
      <Button size="sm" variant="danger" onClick={onDelete}>
        Delete
      </Button>
      <Button size="sm" variant="quiet" onClick={onKeep}>
        Keep
      </Button>
    </span>
  );
}

function RowActions({ tab, prompt, saved, copy, onSave, personal }: {
  tab: Tab;
  prompt: Prompt;
  saved: boolean;
  copy(): void;
  onSave(): void;
  personal?: PersonalActionProps;
}) {
  if (tab === "library") {
    return (
      <span className="pr-row-actions" onClick={(e) => e.stopPropagation()}>
        {!prompt.locked && (
          <Button size="sm" icon="copy" onClick={copy}>
            Copy
          </Button>
        )}
        {saved ? (
          <Button size="sm" disabled>
            Saved
          </Button>
        ) : (
          <Button size="sm" variant="primary" title={`Save ${prompt.title} to My Palette`} onClick={onSave}>
            Save
          </Button>
        )}
      </span>
    );
  }
  if (!personal) return null;
  if (personal.pending)
    return (
      <span className="pr-row-actions" onClick={(e) => e.stopPropagation()}>
        <DeleteConfirm onDelete={personal.onDelete} onKeep={personal.onKeep} />
      </span>
    );
  return (
    <span className="pr-row-actions" onClick={(e) => e.stopPropagation()}>
      <Button
        size="sm"
        variant="quiet"
        iconOnly
        icon="star"
        className={cx("pr-star", prompt.favourite && "pr-star-on")}
        aria-pressed={prompt.favourite}
        aria-label={prompt.favourite ? "Remove from favorites" : "Mark as favorite"}
        title={prompt.favourite ? "Favorite" : "Mark as favorite"}
        onClick={personal.onFavourite}
      />
      <Button size="sm" icon="copy" onClick={copy}>
        Copy
      </Button>
      <Button size="sm" variant="quiet" iconOnly icon="pencil" title="Edit" aria-label={`Edit ${prompt.title}`} onClick={personal.onEdit} />
      <Button size="sm" variant="quiet" iconOnly icon="trash" title="Delete" aria-label={`Delete ${prompt.title}`} onClick={personal.onDelete} />
      <OverflowMenu
        label={`More actions for ${prompt.title}`}
        items={[{ id: "duplicate", label: "Duplicate", icon: "copy", onSelect: personal.onDuplicate }]}
      />
    </span>
  );
}

export function PromptRow(props: {
  tab: Tab;
  prompt: Prompt;
  pictures: PictureContext;
  saved: boolean;
  onOpen(): void;
  copy(): void;
  onSave(): void;
  personal?: PersonalActionProps;
}) {
  const { tab, prompt, pictures, onOpen } = props;
  const meta: string[] = [];
  if (tab === "library") {
    if (prompt.audience) meta.push(`for ${prompt.audience}`);
    if (prompt.variables.length) meta.push(`${prompt.variables.length} to fill in`);
  } else if (prompt.use_count > 0) {
    meta.push(`used ${prompt.use_count} ${prompt.use_count === 1 ? "time" : "times"}`);
  }
  return (
    <div className="pr-row" role="listitem">
      <button type="button" className="pr-row-open" onClick={onOpen}>
        <PromptArt prompt={prompt} pictures={pictures} size="tile" />
        <span className="pr-row-text">
          <span className="pr-row-title">
            {prompt.title}
            {prompt.category && <Badge>{prompt.category}</Badge>}
            {prompt.media_type && prompt.media_type !== "Text" && <Badge>{prompt.media_type}</Badge>}
            {prompt.origin === "saved" && <Badge>from library</Badge>}
          </span>
          {prompt.summary && <span className="pr-row-summary">{prompt.summary}</span>}
          {meta.length > 0 && <span className="pr-row-meta">{meta.join(" · ")}</span>}
        </span>
      </button>
      <RowActions {...props} />
    </div>
  );
}

export function PromptDetail({ tab, prompt, pictures, savedCopy, saving, onBack, copy, onSave, onOpenCopy, personal }: {
  tab: Tab;
  prompt: Prompt;
  pictures: PictureContext;
  savedCopy: number | null;
  saving: boolean;
  onBack(): void;
  copy(): void;
  onSave(): void;
  onOpenCopy(): void;
  personal?: PersonalActionProps;
}) {
  const chips = placeholderChips(prompt.body);
  const examples = orderedExamples(prompt.examples);
  const [heading, setHeading] = useState<HTMLHeadingElement | null>(null);
  useEffect(() => heading?.focus(), [heading, prompt.id]);
  return (
    <article className="pr-detail">
      <Button variant="quiet" icon="back" onClick={onBack}>
        {tab === "library" ? "Back to the library" : "Back to my prompts"}
      </Button>
      <PromptArt prompt={prompt} pictures={pictures} size="large" />
      <h2 className="pr-detail-title" tabIndex={-1} ref={setHeading}>
        {prompt.title}
      </h2>
      {prompt.summary && <p className="pr-detail-summary">{prompt.summary}</p>}
      <div className="pr-chips">
        {prompt.audience && <Badge>For {prompt.audience}</Badge>}
        {prompt.category && <Badge>{prompt.category}</Badge>}
        {prompt.media_type && prompt.media_type !== "Text" && <Badge>{prompt.media_type}</Badge>}
        {tab === "personal" && prompt.origin === "saved" && <Badge>from library</Badge>}
      </div>
      {prompt.overview && <p className="pr-detail-overview">{prompt.overview}</p>}
      <div className="pr-label">The prompt</div>
      {prompt.locked ? (
        <div className="pr-locked">
          <div className="pr-locked-bars" aria-hidden="true">
            {Array.from({ length: 8 }, (_, i) => (
              <span key={i} className="pr-locked-bar" />
            ))}
          </div>
          <div className="pr-locked-over">
            {savedCopy !== null ? (
              <>
                <p>This prompt is on My Palette.</p>
                <Button variant="primary" onClick={onOpenCopy}>
                  Open on My Palette
                </Button>
              </>
            ) : (
              <p>This prompt's text has not arrived yet. Check for new prompts.</p>
            )}
          </div>
        </div>
      ) : (
        <>
          <pre className="pr-body">{prompt.body}</pre>
          {chips.length > 0 && (
            <div className="pr-chips">
              {chips.map((chip) => (
                <span key={chip} className="pr-chip">
                  {chip}
                </span>
              ))}
            </div>
          )}
        </>
      )}
      {examples.length > 0 && (
        <>
          <div className="pr-label">What it produces</div>
          <div className="pr-examples">
            {examples.map((example, i) => {
              const output = example.kind === "output";
              const caption = exampleCaption(example.caption);
              const description = output ? "What this prompt produced" : "The image you give it";
              return (
                <figure key={i} className="pr-example">
                  <Picture value={example.image} pictures={pictures} alt={description} className="pr-example-img" />
                  <figcaption>
                    <span className="pr-example-kind">{output ? "Output image" : "Input image"}</span>
                    <span>{description}</span>
                    {caption && <span className="pr-example-caption">{caption}</span>}
                  </figcaption>
                </figure>
              );
            })}
          </div>
        </>
      )}
      <div className="pr-chips pr-chips-quiet">
        {prompt.workflow_stage && <span className="pr-chip-quiet">{prompt.workflow_stage}</span>}
        {prompt.skill_level && <span className="pr-chip-quiet">{prompt.skill_level}</span>}
        {prompt.techniques.map((t) => (
          <span key={t} className="pr-chip-quiet">
            {t}
          </span>
        ))}
      </div>
      <div className="pr-detail-actions">
        {tab === "library" && !prompt.locked && (
          <>
            {savedCopy !== null ? (
              <Button disabled>Saved to My Palette</Button>
            ) : (
              <Button variant="primary" busy={saving} onClick={onSave}>
                Save to My Palette
              </Button>
            )}
            <Button icon="copy" onClick={copy}>
              Copy
            </Button>
          </>
        )}
        {tab === "personal" && personal && (
          <>
            <Button variant="primary" icon="copy" onClick={copy}>
              Copy
            </Button>
            <Button icon="pencil" onClick={personal.onEdit}>
              Edit
            </Button>
            <Button icon="star" onClick={personal.onFavourite}>
              {prompt.favourite ? "Favorite" : "Mark as favorite"}
            </Button>
            <Button onClick={personal.onDuplicate}>Duplicate</Button>
            {personal.pending ? (
              <DeleteConfirm onDelete={personal.onDelete} onKeep={personal.onKeep} />
            ) : (
              <Button variant="quiet" icon="trash" onClick={personal.onDelete}>
                Delete
              </Button>
            )}
          </>
        )}
      </div>
    </article>
  );
}
