// The steps of an agent reply: the running step's label, the step event folded into the thread, and the folded
// list of a finished reply.
import { describe, expect, it } from "vitest";
import { AgentStepList, agentStepLabel, agentStepsOf, runningAgentStep, withToolStep, type AgentStep } from "../src/assistant/AgentSteps";
import type { Message } from "../src/assistant/chatModel";
import { cleanup, render } from "./kitRender";

const message = (id: number, over: Partial<Message> = {}): Message => ({
  id, uid: `m${id}`, conversationId: 1, role: "assistant", kind: "chat", status: "streaming", text: "",
  source: null, engine: "local", error: null, errorCode: null, replyTo: null, draft: null, card: null,
  inMemory: true, inSummary: false, createdAt: "2026-01-01 10:00:00", updatedAt: "2026-01-01 10:00:00",
  payload: { step: "agent:thinking", agent: true }, rating: null, ...over,
});
const step = (n: number, over: Partial<AgentStep> = {}): AgentStep => ({
  n, action: "call", tool: "list_tasks", args: "range=today", rows: 2, error: null, ms: 40, ...over,
});

describe("agent steps", () => {
  it("names the running step and follows the step events of its own reply", () => {
    expect(agentStepLabel("agent:thinking")).toBe("Thinking");
    expect(agentStepLabel("agent:list_tasks")).toBe("list_tasks");
    // A runtime job's reply shows its steps in the same words, never the raw step text.
    expect(agentStepLabel("runtime:thinking")).toBe("Thinking");
    expect(agentStepLabel("runtime:continuing")).toBe("Carrying on");
    expect(agentStepLabel("runtime:find_tasks")).toBe("find_tasks");
    expect(runningAgentStep(message(4, { payload: { step: "runtime:thinking", runtime: true } }))).toBe("Thinking");
    const thread = [message(1, { role: "user", status: "complete", payload: { route: "agent" } }), message(2)];
    expect(runningAgentStep(thread[1])).toBe("Thinking");
    expect(runningAgentStep(thread[0])).toBeNull();

    const next = withToolStep(thread, { conversationId: 1, messageId: 2, step: "agent:get_task", chatId: null, steps: { items: [step(1)] } });
    expect(runningAgentStep(next[1])).toBe("get_task");
    expect(next[0]).toBe(thread[0]);
    // A reply that has ended keeps its final payload when a late event arrives.
    const done = [message(2, { status: "complete", payload: { agent: true, steps: { items: [step(1)] } } })];
    expect(withToolStep(done, { conversationId: 1, messageId: 2, step: "agent:thinking", chatId: null, steps: null })).toEqual(done);
    expect(agentStepsOf(done[0])).toHaveLength(1);
    expect(agentStepsOf(message(3, { payload: { route: "agent" } }))).toEqual([]);
  });

  it("lists a finished reply's steps folded, with their rows and errors", () => {
    const steps = [
      step(1),
      step(2, { tool: "get_task", args: "id=12", rows: null, error: "There is no task with id 12." }),
      step(3, { action: "retry", tool: null, args: "", rows: null, error: "The answer was not in the right shape." }),
      step(4, { action: "answer", tool: null, args: "", rows: null }),
      step(5, { tool: "create_tasks", args: "tasks[1]", rows: 1 }),
    ];
    const { host: container } = render(<AgentStepList steps={steps} />);
    const details = container.querySelector("details.as-agent-steps")!;
    expect(details.hasAttribute("open")).toBe(false);
    expect(details.querySelector("summary")!.textContent).toBe("Steps");
    expect([...details.querySelectorAll("li")].map((li) => li.textContent)).toEqual([
      "list_tasks · range=today · 2 rows",
      "get_task · id=12 There is no task with id 12.",
      "Asked again The answer was not in the right shape.",
      "Answer",
      "create_tasks · tasks[1] · 1 row",
    ]);
    cleanup();
    expect(render(<AgentStepList steps={[]} />).host.innerHTML).toBe("");
    cleanup();
  });
});
