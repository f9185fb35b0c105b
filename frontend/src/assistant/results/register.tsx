// Puts the result cards, the cards of a runtime job's reply and the "Send this once" card into the message list.
// The proposal card registers first, so that a consent card takes this view instead of it, and a job's proposal
// shows its changed card under it.
import { AgentCard, agentCardOf } from "../AgentCard";
import { AppliedList } from "../JobActions";
import { ProposalCard } from "../cards/ProposalCard";
import { readCard } from "../cards/proposalModel";
import { registerMessageView, type MessageViewProps } from "../cards";
import { RichText } from "../RichText";
import { ResultCardView, ResultMessage } from "./ResultCard";
import { isObject, jobCardShows } from "./resultModel";
import { isSendOnce } from "./sendOnceModel";
import { SendOnceCard } from "./SendOnceCard";

function jobResults(message: MessageViewProps["message"]): { read: unknown; changed: unknown } | null {
  if (message.role !== "assistant" || message.kind === "proposal" || !isObject(message.payload)) return null;
  const { results, applied } = message.payload;
  if (!isObject(results)) return null;
  // Once the changes the job made were undone, what it changed is no longer shown.
  const undone = isObject(applied) && applied.undone === true;
  return { read: results.read, changed: undone ? null : results.changed };
}

/** A runtime job's reply: what it read above its words, what it made or changed below. */
function JobReply({ message, text, streaming, cards }: MessageViewProps) {
  const results = jobResults(message);
  return (
    <>
      {!streaming && jobCardShows(results?.read) && <ResultCardView card={results!.read} intro="" cards={cards} />}
      <div className="as-text">
        <RichText text={text} />
      </div>
      {!streaming && <AppliedList message={message} />}
      {!streaming && jobCardShows(results?.changed) && <ResultCardView card={results!.changed} intro="" cards={cards} />}
    </>
  );
}

function proposalChanged(message: MessageViewProps["message"]): unknown {
  if (message.kind !== "proposal" || !isObject(message.payload) || readCard(message.payload) === null) return null;
  const { action, results } = message.payload;
  if (action === "send_once" || !isObject(results)) return null;
  return jobCardShows(results.changed) ? results.changed : null;
}

/** A proposal that a runtime job left, with the tasks the job already made or changed below it. */
function ProposalWithChanges(props: MessageViewProps) {
  const Card = agentCardOf(props.message) ? AgentCard : ProposalCard;
  return (
    <>
      <Card {...props} />
      <ResultCardView card={proposalChanged(props.message)} intro="" cards={props.cards} />
    </>
  );
}

registerMessageView((message) => message.kind === "result" && isObject(message.payload), ResultMessage);
registerMessageView((message) => jobResults(message) !== null, JobReply);
registerMessageView((message) => proposalChanged(message) !== null, ProposalWithChanges);
registerMessageView((message) => message.kind === "proposal" && isSendOnce(message.payload), SendOnceCard);
