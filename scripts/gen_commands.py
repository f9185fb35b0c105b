#!/usr/bin/env python3
"""Turns backend/src/app/commands.table into the backend's dispatch rows (C++) and the front end's command types
(TypeScript), so that the two sides read one list and cannot drift."""
import argparse
import re
import sys

KINDS = {"text", "int", "uint", "uint8", "size", "num", "bool", "json"}
TS_OF = {"text": "string", "int": "number", "uint": "number", "uint8": "number", "size": "number",
         "num": "number", "bool": "boolean", "json": "unknown"}


def parse(path):
    rows = []
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        bytes_out = "-> bytes" in line
        bytes_in = "<- bytes" in line
        line = line.replace("-> bytes", "").replace("<- bytes", "").strip()
        words = line.split()
        if len(words) < 2 or words[0] not in ("sync", "async"):
            sys.exit(f"{path}:{number}: expected 'sync NAME' or 'async NAME'")
        mode, name, params = words[0], words[1], []
        if not re.fullmatch(r"[a-z][a-z0-9_]{4,32}", name):
            sys.exit(f"{path}:{number}: bad command name {name}")
        for word in words[2:]:
            key, _, kind = word.partition(":")
            m = re.fullmatch(r"(\[)?(\w+)(\])?(\?)?", kind)
            if not m or bool(m.group(1)) != bool(m.group(3)) or "_" in key:
                sys.exit(f"{path}:{number}: bad argument {word}")
            params.append({"key": key, "list": bool(m.group(1)), "base": m.group(2), "optional": bool(m.group(4))})
        rows.append({"name": name, "mode": mode, "params": params, "bytes_out": bytes_out, "bytes_in": bytes_in})
    names = [r["name"] for r in rows]
    if len(set(names)) != len(names):
        sys.exit(f"{path}: a command name appears twice")
    return rows


def cpp(rows):
    out = ["// Generated from commands.table by scripts/gen_commands.py; do not edit."]
    for r in rows:
        params = []
        for p in r["params"]:
            base = p["base"]
            kind = f"Base::{base.capitalize()}" if base in KINDS else "Base::Named"
            named = "" if base in KINDS else base
            params.append(f'{{"{p["key"]}", {{{kind}, {str(p["list"]).lower()}, {str(p["optional"]).lower()}, "{named}"}}}}')
        mode = "Mode::Sync" if r["mode"] == "sync" else "Mode::Async"
        out.append(f'{{"{r["name"]}", {mode}, {{{", ".join(params)}}}, {str(r["bytes_out"]).lower()}, '
                   f'{str(r["bytes_in"]).lower()}}},')
    return "\n".join(out) + "\n"


def ts(rows):
    out = ["// Generated from backend/src/app/commands.table by scripts/gen_commands.py; do not edit.", "",
           "export interface CommandArgs {"]
    for r in rows:
        if not r["params"]:
            out.append(f"  {r['name']}: Record<string, never> | undefined;")
            continue
        fields = []
        for p in r["params"]:
            t = TS_OF.get(p["base"], "unknown")
            if p["list"]:
                t = f"{t}[]"
            fields.append(f"{p['key']}{'?' if p['optional'] else ''}: {t}{' | null' if p['optional'] else ''}")
        out.append(f"  {r['name']}: {{ {'; '.join(fields)} }};")
    out.append("}")
    out.append("")
    out.append("export type CommandName = keyof CommandArgs;")
    byte_out = [r["name"] for r in rows if r["bytes_out"]]
    byte_in = [r["name"] for r in rows if r["bytes_in"]]
    out.append(f"export const BYTE_ANSWERS: ReadonlySet<string> = new Set({byte_out!r});".replace("'", '"'))
    out.append(f"export const BYTE_BODIES: ReadonlySet<string> = new Set({byte_in!r});".replace("'", '"'))
    out.append(f"export const ASYNC_COMMANDS: ReadonlySet<string> = new Set(["
               + ", ".join(f'"{r["name"]}"' for r in rows if r["mode"] == "async") + "]);")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    try:
        if open(path, encoding="utf-8").read() == text:
            return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("table")
    parser.add_argument("--cpp")
    parser.add_argument("--ts")
    args = parser.parse_args()
    rows = parse(args.table)
    if args.cpp:
        write_if_changed(args.cpp, cpp(rows))
    if args.ts:
        write_if_changed(args.ts, ts(rows))


if __name__ == "__main__":
    main()
