// Message text as the chat shows it: plain text as it stands; otherwise paragraphs, bullet and numbered lists,
// headings as bold paragraphs and **bold** runs. A line that carries an inline run "1. … 2. … 3. …" is first cut
// before each of its items.
import type { ReactNode } from "react";

type Block =
  | { kind: "p"; lines: string[]; bold?: boolean }
  | { kind: "ul"; items: string[] }
  | { kind: "ol"; start: number; items: string[] };

const BULLET = /^ {0,3}[-*•] (.*)$/;
const NUMBERED = /^ {0,3}(\d{1,2})[.)] (.*)$/;
const HEADING = /^ {0,3}#{1,6} (.*)$/;

/** Cuts a line before each item of an inline numbered run of three or more (1, 2, 3 … in order). */
export function splitInlineRun(line: string): string[] {
  const cuts: number[] = [];
  let next = 1;
  const marker = /(^|[\s:;])(\d{1,2})[.)] /g;
  for (let m = marker.exec(line); m; m = marker.exec(line)) {
    if (Number(m[2]) !== next) continue;
    const at = m.index + m[1].length;
    if (at > 0) cuts.push(at);
    else if (next !== 1) continue;
    next += 1;
  }
  if (next <= 3) return [line];
  const parts: string[] = [];
  let from = 0;
  for (const cut of cuts) {
    parts.push(line.slice(from, cut).trimEnd());
    from = cut;
  }
  parts.push(line.slice(from));
  return parts.filter((p) => p.trim() !== "");
}

function hasInlineRun(text: string): boolean {
  return text.split("\n").some((line) => splitInlineRun(line).length > 1);
}

export function isPlain(text: string): boolean {
  return !/[\r\n]/.test(text) && !text.includes("**") && !hasInlineRun(text);
}

export function blocksOf(text: string): Block[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n").flatMap(splitInlineRun);
  const blocks: Block[] = [];
  const last = () => blocks[blocks.length - 1];
  let open = false;  // a paragraph may take more lines
  for (const line of lines) {
    if (line.trim() === "") {
      open = false;
      continue;
    }
    const bullet = line.startsWith("**") ? null : BULLET.exec(line);
    const numbered = NUMBERED.exec(line);
    const heading = HEADING.exec(line);
    if (bullet) {
      const prev = last();
      if (prev?.kind === "ul" && !open) prev.items.push(bullet[1]);
      else blocks.push({ kind: "ul", items: [bullet[1]] });
      open = false;
    } else if (numbered) {
      const prev = last();
      if (prev?.kind === "ol" && !open) prev.items.push(numbered[2]);
      else blocks.push({ kind: "ol", start: Number(numbered[1]), items: [numbered[2]] });
      open = false;
    } else if (heading) {
      blocks.push({ kind: "p", lines: [heading[1]], bold: true });
      open = false;
    } else {
      const prev = last();
      if (open && prev?.kind === "p" && !prev.bold) prev.lines.push(line);
      else blocks.push({ kind: "p", lines: [line] });
      open = true;
    }
  }
  return blocks;
}

function inline(text: string): ReactNode[] {
  const parts = text.split("**");
  if (parts.length < 3) return [text];
  return parts.map((part, i) => (i % 2 === 1 && i < parts.length - 1 ? <strong key={i}>{part}</strong> : part));
}

export function RichText({ text }: { text: string }) {
  if (isPlain(text)) return <>{text}</>;
  return (
    <>
      {blocksOf(text).map((block, i) => {
        if (block.kind === "ul")
          return (
            <ul key={i} className="as-rich-list">
              {block.items.map((item, j) => <li key={j}>{inline(item)}</li>)}
            </ul>
          );
        if (block.kind === "ol")
          return (
            <ol key={i} className="as-rich-list" start={block.start}>
              {block.items.map((item, j) => <li key={j}>{inline(item)}</li>)}
            </ol>
          );
        const body = block.lines.flatMap((line, j) => (j ? [<br key={`b${j}`} />, ...inline(line)] : inline(line)));
        return (
          <p key={i} className="as-rich-p">
            {block.bold ? <strong>{body}</strong> : body}
          </p>
        );
      })}
    </>
  );
}
