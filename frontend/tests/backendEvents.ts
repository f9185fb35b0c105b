// Every event the backend sends, read from its own sources: a function, a lambda or a function type with a parameter
// named `event` (the shell's emit and emit_to, and every helper that hands an event on: tell, send, present,
// throttled_progress, install_follow_up_switch …) marks that argument position, and each call of such a name with a
// string literal there names an event. A new emit, or a new helper that takes `event`, joins without a list here.
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";

const BACKEND_SRC = resolve(__dirname, "../../backend/src");
const KEYWORDS = new Set(["void", "return", "if", "while", "for", "switch", "sizeof", "decltype"]);
const EVENT_NAME = /^[a-z][a-z0-9]*(?:-[a-z0-9]+)*(?:@[a-z0-9-]+)?$/;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(cpp|hpp)$/.test(entry.name) ? [path] : [];
  });
}

/** The text without its comments; string and character literals are kept whole. */
export function withoutComments(text: string): string {
  let out = "";
  for (let i = 0; i < text.length; ) {
    const c = text[i];
    if (c === "/" && text[i + 1] === "/") {
      while (i < text.length && text[i] !== "\n") i++;
    } else if (c === "/" && text[i + 1] === "*") {
      const end = text.indexOf("*/", i + 2);
      i = end < 0 ? text.length : end + 2;
      out += " ";
    } else if (c === "R" && text[i + 1] === '"') {
      // A raw string: R"delim( … )delim".
      const open = text.indexOf("(", i);
      const close = text.indexOf(`)${text.slice(i + 2, open)}"`, open);
      const end = close < 0 ? text.length : close + open - i;
      out += text.slice(i, end);
      i = end;
    } else if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < text.length && text[j] !== c && text[j] !== "\n") j += text[j] === "\\" ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j + 1;
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

/** The top-level arguments of the call whose "(" is at `open`, as source text. */
export function callArguments(text: string, open: number): string[] {
  const args: string[] = [];
  let depth = 0;
  let start = open + 1;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === '"' || c === "'") {
      for (i++; i < text.length && text[i] !== c; ) i += text[i] === "\\" ? 2 : 1;
    } else if (c === "(" || c === "[" || c === "{") {
      depth++;
    } else if (c === ")" || c === "]" || c === "}") {
      if (--depth === 0) {
        args.push(text.slice(start, i).trim());
        return args;
      }
    } else if (c === "," && depth === 1) {
      args.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  return args;
}

const EVENT_PARAMETER = /^(?:const\s+)?(?:std::)?(?:string|string_view|char\s*\*|char\s+const\s*\*)\s*&?\s*event$/;

/** The positions at which `params` (a parameter list's text) takes an event name. */
function eventPositions(params: string[]): number[] {
  return params.flatMap((param, index) => (EVENT_PARAMETER.test(param.replace(/\s*=.*$/, "").trim()) ? [index] : []));
}

export function backendEvents(): Set<string> {
  const texts = sources(BACKEND_SRC).map((file) => withoutComments(readFileSync(file, "utf8")));
  const positions = new Map<string, Set<number>>();
  const mark = (name: string, at: number[]) => {
    if (at.length === 0 || KEYWORDS.has(name)) return;
    const known = positions.get(name) ?? new Set<number>();
    at.forEach((index) => known.add(index));
    positions.set(name, known);
  };
  const aliases = new Map<string, number[]>();
  for (const text of texts) {
    // Declarations and definitions: `name(params)` (also `name = [captures](params)` for a lambda).
    for (const m of text.matchAll(/\b(\w+)\s*(?:=\s*\[[^\]]*\]\s*)?\(/g)) {
      const open = m.index! + m[0].length - 1;
      mark(m[1], eventPositions(callArguments(text, open)));
    }
    // A function type: `using Name = std::function<R(params)>`, and `std::function<R(params)> name`.
    for (const m of text.matchAll(/\busing\s+(\w+)\s*=\s*std::function<[^(]*\(/g)) {
      const at = eventPositions(callArguments(text, m.index! + m[0].length - 1));
      if (at.length) aliases.set(m[1], at);
    }
    for (const m of text.matchAll(/std::function<[^(]*\(([^()]*)\)>\s*&?\s*(\w+)/g)) mark(m[2], eventPositions(m[1].split(",")));
  }
  for (const text of texts)
    for (const [alias, at] of aliases)
      for (const m of text.matchAll(new RegExp(`\\b${alias}\\b\\s*&?\\s*(\\w+)\\s*[;,)=({]`, "g"))) mark(m[1], at);

  const events = new Set<string>();
  for (const text of texts)
    for (const m of text.matchAll(/\b(\w+)\s*\(/g)) {
      const at = positions.get(m[1]);
      if (!at) continue;
      const args = callArguments(text, m.index! + m[0].length - 1);
      // Overloads of one name may take the event at different places (emit(event, payload) and
      // emit(shell, event, text)): the first of them that holds a literal is the event.
      const literal = [...at]
        .sort((a, b) => a - b)
        .map((index) => /^"([^"\\]*)"$/.exec(args[index] ?? ""))
        .find((found) => found !== null);
      if (literal && EVENT_NAME.test(literal[1])) events.add(literal[1]);
    }
  return events;
}
