// The Vocabulary page: the person's terms as chips with how often each was dictated, and a field to add one.
// The list lives in the shared store (loaded when the main window starts and on every "history-key-state"), so
// it and the add field's text survive page changes; every change sends the whole list.
import { Button, EmptyState, PageHeader, SectionCard, TextInput, enterSaves } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { pictureFor } from "../pictures/pictures";
import { countTitle, usageTooltip } from "./teachLists";
import "./teach.css";

export function VocabularyPage({ store, shared, dictate }: PageContext) {
  const input = shared.vocabularyInput;
  const terms = shared.vocabulary;
  const note = dictate.privacy.vocabNote;
  const add = () => store.addTerm();
  return (
    <>
      {terms.length === 0 && shared.vocabularyLoaded ? (
        <EmptyState
          photo={pictureFor("teach")}
          eyebrow="Vocabulary"
          title={
            <>
              Spelled <em>your</em> way
            </>
          }
          text={note}
        />
      ) : (
        <PageHeader title="Vocabulary" sub={note} />
      )}
      <SectionCard title="Add a term">
        <div className="vocab-add-row">
          <TextInput
            placeholder="A name, a product, a term"
            aria-label="New term"
            value={input}
            onChange={(e) => store.setVocabularyInput(e.target.value)}
            onKeyDown={enterSaves(add)}
          />
          <Button variant="primary" icon="plus" disabled={!input.trim()} onClick={add}>
            Add
          </Button>
        </div>
        <p className="vocab-help">Names, products and jargon you dictate often. The next dictation spells them your way.</p>
      </SectionCard>
      {terms.length > 0 && (
        <SectionCard title={countTitle(terms.length, "term")}>
          <div className="vocab-chips">
            {terms.map((term, index) => {
              const used = shared.vocabularyUsage[term] ?? 0;
              return (
                <span className="vocab-chip" key={`${index}-${term}`}>
                  <span className="vocab-chip-term">{term}</span>
                  {used > 0 && (
                    <span className="vocab-chip-count" title={usageTooltip(used)}>
                      {used}
                    </span>
                  )}
                  <button
                    type="button"
                    className="vocab-chip-x"
                    aria-label={`Remove ${term}`}
                    onClick={() => store.removeTerm(term)}
                  >
                    ×
                  </button>
                </span>
              );
            })}
          </div>
        </SectionCard>
      )}
    </>
  );
}
