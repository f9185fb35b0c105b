// The open conversation's own settings: its chat style, whether the floating icon's quick asks write to it, and
// the rolling summary the person may correct (1,200 characters at most).
import { useEffect, useState } from "react";
import { Button } from "../kit";
import { plainSentence } from "../tasks/plainSentence";
import { invoke } from "../transport";
import type { Conversation } from "./chatModel";

export const SUMMARY_MOST = 1200;

export const STYLES: { id: string; label: string }[] = [
  { id: "plain", label: "Plain" },
  { id: "friend_everyday", label: "Everyday friend" },
  { id: "friend_genz", label: "Gen Z friend" },
  { id: "friend_90s_en", label: "90s friend" },
  { id: "boss", label: "Boss" },
  { id: "mother", label: "Mother" },
  { id: "father", label: "Father" },
];

export interface ConversationToolsProps {
  conversation: Conversation;
  pinnedId: number | null;
  /** Taken as a change is sent: shows its answer unless another window's change of that conversation came since. */
  answerFor(conversationId: number): (conversation: Conversation) => void;
  /** The same for the pin. */
  pinAnswer(): (pinnedId: number | null) => void;
}

export function ConversationTools({ conversation, pinnedId, answerFor, pinAnswer }: ConversationToolsProps) {
  const [problem, setProblem] = useState<string | null>(null);
  const [summary, setSummary] = useState<string | null>(null);
  useEffect(() => setSummary(null), [conversation.id]);
  const pinned = pinnedId === conversation.id;

  const act = async (run: () => Promise<void>, fallback: string) => {
    setProblem(null);
    try {
      await run();
    } catch (reason) {
      setProblem(plainSentence(reason, fallback));
    }
  };
  const setStyle = (style: string) =>
    act(async () => {
      const take = answerFor(conversation.id);
      take(await invoke<Conversation>("assistant_set_style", { conversationId: conversation.id, style }));
    }, "That style could not be chosen.");
  const togglePin = () =>
    act(async () => {
      const take = pinAnswer();
      const state = pinned
        ? await invoke<{ pinnedId: number | null }>("assistant_quick_unpin")
        : await invoke<{ pinnedId: number | null }>("assistant_quick_pin", { conversationId: conversation.id });
      take(state.pinnedId);
    }, "The quick asks could not be changed.");
  const saveSummary = () =>
    act(async () => {
      const take = answerFor(conversation.id);
      take(await invoke<Conversation>("conversation_summary_set", { conversationId: conversation.id, summary: summary ?? "" }));
      setSummary(null);
    }, "The summary could not be saved.");

  return (
    <div className="as-tools">
      <label className="as-tool">
        Chat style
        <select value={conversation.person} onChange={(e) => void setStyle(e.target.value)}>
          {STYLES.map((style) => (
            <option key={style.id} value={style.id}>
              {style.label}
            </option>
          ))}
        </select>
      </label>
      <label className="as-tool">
        <input type="checkbox" checked={pinned} onChange={() => void togglePin()} />
        Use this chat for the floating icon's quick asks
      </label>
      {summary === null ? (
        <Button size="sm" variant="quiet" onClick={() => setSummary(conversation.summary)}>
          {conversation.summary ? "Edit the summary" : "Write a summary"}
        </Button>
      ) : (
        <form
          className="as-summary"
          onSubmit={(e) => {
            e.preventDefault();
            void saveSummary();
          }}
        >
          <textarea aria-label="Summary" value={summary} maxLength={SUMMARY_MOST} rows={4} onChange={(e) => setSummary(e.target.value)} />
          <span className="as-count">{`${[...summary].length} of ${SUMMARY_MOST}`}</span>
          <Button size="sm" variant="primary" type="submit">
            Save summary
          </Button>
          <Button size="sm" variant="quiet" onClick={() => setSummary(null)}>
            Cancel
          </Button>
        </form>
      )}
      {problem && <div className="as-problem">{problem}</div>}
    </div>
  );
}
