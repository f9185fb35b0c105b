// The steps of an agent reply: while the turn runs, the step it is on ("Thinking", or the tool it is using) from
// "assistant-tool-step"; once it has ended, a folded list of every step with its tool, arguments, rows and error.
import type { Message } from "./chatModel";

export interface AgentStep {
  n: number;
  action: string;
  tool: string | null;
  args: string;
  rows: number | null;
  error: string | null;
  ms: number;
}

export interface ToolStepEvent {
  conversationId: number;
  messageId: number;
  step: string;
  chatId: string | null;
  steps: { items?: AgentStep[] } | null;
}

interface AgentPayload {
  agent?: boolean;
  runtime?: boolean;
  step?: string;
  steps?: { items?: AgentStep[] };
}

function agentPayload(message: Message): AgentPayload | null {
  const payload = message.payload as AgentPayload | null;
  // A runtime job's reply keeps its steps in the same form as an agent reply.
  const stepped = payload && typeof payload === "object" && (payload.agent === true || payload.runtime === true);
  return stepped ? payload : null;
}

/**
 * "Thinking" while the model works, else the name of the tool the turn is using. An agent turn's steps begin
 * with "agent:", a runtime job's with "runtime:"; a job taken up again after a restart first says "continuing".
 */
export function agentStepLabel(step: string): string {
  const prefix = ["agent:", "runtime:"].find((p) => step.startsWith(p));
  if (!prefix) return step;
  const name = step.slice(prefix.length);
  if (name === "thinking") return "Thinking";
  if (name === "continuing") return "Carrying on";
  return name;
}

/** The steps a finished agent reply carries; none for any other message. */
export function agentStepsOf(message: Message): AgentStep[] {
  const items = agentPayload(message)?.steps?.items;
  return Array.isArray(items) ? items : [];
}

/** The thread after a step event: the reply's payload becomes the announced step and the steps so far. */
export function withToolStep(list: readonly Message[], event: ToolStepEvent): Message[] {
  return list.map((m) =>
    m.id === event.messageId && m.status === "streaming"
      ? { ...m, payload: { step: event.step, agent: true, steps: event.steps ?? { items: [] } } }
      : m,
  );
}

/** The running step of a streaming agent reply, or null for anything else. */
export function runningAgentStep(message: Message): string | null {
  const payload = agentPayload(message);
  if (!payload || message.status !== "streaming" || typeof payload.step !== "string") return null;
  return agentStepLabel(payload.step);
}

function stepLine(step: AgentStep): string {
  const what = step.action === "answer" ? "Answer" : step.action === "retry" ? "Asked again" : (step.tool ?? "unknown");
  const parts = [what];
  if (step.args) parts.push(step.args);
  if (step.rows !== null && step.rows !== undefined) parts.push(step.rows === 1 ? "1 row" : `${step.rows} rows`);
  return parts.join(" · ");
}

export function AgentStepLine({ label }: { label: string }) {
  return (
    <div className="as-agent-step" role="status">
      <span className="as-typing">{label}…</span>
    </div>
  );
}

export function AgentStepList({ steps }: { steps: readonly AgentStep[] }) {
  if (steps.length === 0) return null;
  return (
    <details className="as-agent-steps">
      <summary>Steps</summary>
      <ol>
        {steps.map((step) => (
          <li key={step.n}>
            <span>{stepLine(step)}</span>
            {step.error && <span className="as-problem"> {step.error}</span>}
          </li>
        ))}
      </ol>
    </details>
  );
}
