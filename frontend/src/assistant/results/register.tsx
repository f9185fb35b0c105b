// Puts the result cards, the cards of a runtime job's reply and the "Send this once" card into the message list.
// The proposal card registers first, so that a consent card takes this view instead of it.
import "../cards/ProposalCard";
import { registerMessageView, type MessageViewProps } from "../cards";
import { RichText } from "../RichText";
import { ResultCardView, ResultMessage } from "./ResultCard";
import { isObject, jobCardShows } from "./resultModel";
import { isSendOnce } from "./sendOnceModel";
import { SendOnceCard } from "./SendOnceCard";

function jobResults(message: MessageViewProps["message"]): { read: unknown; changed: unknown } | null {
  if (message.role !== "assistant" || message.kind === "proposal" || !isObject(message.payload)) return null;
  const results = message.payload.results;
  return isObject(results) ? { read: results.read, changed: results.changed } : null;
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
      {!streaming && jobCardShows(results?.changed) && <ResultCardView card={results!.changed} intro="" cards={cards} />}
    </>
  );
}

registerMessageView((message) => message.kind === "result" && isObject(message.payload), ResultMessage);
registerMessageView((message) => jobResults(message) !== null, JobReply);
registerMessageView((message) => message.kind === "proposal" && isSendOnce(message.payload), SendOnceCard);
