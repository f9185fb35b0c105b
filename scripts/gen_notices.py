#!/usr/bin/env python3
"""Writes the open-source notices of this build from its real dependency lists.

Two groups:
- the npm packages that ship in the front-end bundle: every package of frontend/package-lock.json that is not a
  development-only package, plus the packages whose files the front end's own scripts copy into public/ (the
  fonts); the licence texts are the LICENSE files of the installed packages;
- the native libraries the backend links: every library that the CMake files find (find_package, and
  pkg_check_modules or our vx_pkg_modules over it, outside the test and benchmark folders) and whose Debian package
  is listed in scripts/install-deps; name, version and address come from dpkg, the licence and its text from the package's
  Debian copyright file.

Outputs: the JSON document that the app answers `get_open_source_notices` with, a C++ source that embeds it, and
the same notices as Markdown (THIRD-PARTY-NOTICES.md).
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
from pathlib import Path

SKIPPED_FINDS = {"PkgConfig", "Threads", "Python3", "GTest", "benchmark"}
LICENCE_FILE = re.compile(r"^(licen[cs]e|copying)(\.(md|txt))?$", re.IGNORECASE)


def log(message):
    print(f"[notices] {message}", file=sys.stderr)


# ---- npm ----

def shipped_npm_packages(frontend):
    lock = json.loads((frontend / "package-lock.json").read_text())
    packages = lock.get("packages", {})
    copied = set()
    for script in sorted((frontend / "scripts").glob("*.mjs")):
        copied.update(re.findall(r"node_modules/((?:@[\w.-]+/)?[\w.-]+)", script.read_text()))
    shipped = []
    for key, entry in packages.items():
        if not key.startswith("node_modules/"):
            continue
        name = key[len("node_modules/"):]
        if "/node_modules/" in name:
            name = name.rsplit("/node_modules/", 1)[1]
        if entry.get("dev") and name not in copied:
            continue
        shipped.append((key, name, entry))
    return sorted(shipped, key=lambda item: item[1])


def npm_licence_texts(folder):
    if not folder.is_dir():
        return []
    return [p.read_text(errors="replace") for p in sorted(folder.iterdir()) if p.is_file() and LICENCE_FILE.match(p.name)]


def npm_source_url(folder, name):
    try:
        manifest = json.loads((folder / "package.json").read_text())
    except (OSError, ValueError):
        manifest = {}
    repo = manifest.get("repository")
    url = repo.get("url") if isinstance(repo, dict) else repo
    if isinstance(url, str) and url:
        url = re.sub(r"^git\+", "", url)
        url = re.sub(r"\.git$", "", url)
        url = re.sub(r"^git://", "https://", url)
        if re.match(r"^[\w.-]+/[\w.-]+$", url):
            url = "https://github.com/" + url
        return url
    return manifest.get("homepage") or f"https://www.npmjs.com/package/{name}"


# ---- Debian ----

def install_deps_packages(script):
    text = script.read_text()
    block = re.search(r"DEBIAN_PACKAGES=\((.*?)\n\)", text, re.S)
    if not block:
        return set()
    words = set()
    for line in block.group(1).splitlines():
        words.update(line.split("#", 1)[0].split())
    return words


def cmake_finds(root):
    """(kind, name) pairs of what the CMake files outside tests/ and bench/ look for."""
    finds = []
    files = [root / "CMakeLists.txt"] + sorted((root / "backend").rglob("CMakeLists.txt")) + sorted(
        (root / "backend").rglob("*.cmake"))
    for path in files:
        rel = path.relative_to(root).parts
        if "tests" in rel or "bench" in rel:
            continue
        text = re.sub(r"#.*", "", path.read_text())
        for name in re.findall(r"find_package\(\s*([\w]+)", text):
            if name not in SKIPPED_FINDS:
                finds.append(("cmake", name))
        for args in re.findall(r"(?:pkg_check_modules|vx_pkg_modules)\(([^)]*)\)", text):
            words = args.split()[1:]
            for word in words:
                if word in ("REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
                            "NO_CMAKE_ENVIRONMENT_PATH") or word.startswith("${"):
                    continue
                finds.append(("pc", re.split(r"[<>=]", word)[0]))
    return finds


def dpkg_owner(pattern):
    try:
        out = subprocess.run(["dpkg", "-S", pattern], capture_output=True, text=True, check=False).stdout
    except OSError:
        return None
    for line in out.splitlines():
        if ":" in line and not line.startswith("diversion"):
            return line.split(":", 1)[0].split(",")[0].strip()
    return None


def debian_package_of(kind, name):
    if kind == "pc":
        return dpkg_owner(f"*/pkgconfig/{name}.pc")
    owner = dpkg_owner(f"*/cmake/*/{name}Config.cmake") or dpkg_owner(f"*/cmake/*/{name.lower()}-config.cmake")
    return owner or dpkg_owner(f"*/pkgconfig/{name.lower()}.pc")


def dpkg_field(package, field):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f", "${" + field + "}", package], capture_output=True,
                              text=True, check=False).stdout.strip()
    except OSError:
        return ""


def copyright_licence(text):
    """The licence of the "Files: *" paragraph of a machine-readable copyright file, else the first one named."""
    paragraphs = re.split(r"\n\s*\n", text)
    for paragraph in paragraphs:
        if re.search(r"^Files:\s*\*\s*$", paragraph, re.M):
            found = re.search(r"^License:\s*(.+)$", paragraph, re.M)
            if found:
                return found.group(1).strip()
    found = re.search(r"^License:\s*(.+)$", text, re.M)
    return found.group(1).strip() if found else "See the copyright notice"


# ---- document ----

class Texts:
    """Licence texts by key, so that one text serves every component that carries it."""

    def __init__(self):
        self.by_key = {}
        self.key_of_digest = {}

    def add(self, name, text):
        digest = hashlib.sha256(text.encode()).hexdigest()
        if digest in self.key_of_digest:
            return self.key_of_digest[digest]
        base = re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-") or "licence"
        key, n = base, 2
        while key in self.by_key:
            key, n = f"{base}-{n}", n + 1
        self.by_key[key] = text
        self.key_of_digest[digest] = key
        return key


def npm_group(root, texts):
    frontend = root / "frontend"
    items = []
    for key, name, entry in shipped_npm_packages(frontend):
        folder = frontend / key
        licence = entry.get("license") or "See the package"
        items.append({
            "name": name,
            "version": entry.get("version", ""),
            "licence": licence,
            "url": npm_source_url(folder, name),
            "texts": [texts.add(licence, t) for t in npm_licence_texts(folder)],
        })
    return {
        "id": "npm",
        "title": "Front end",
        "intro": "JavaScript packages and fonts from npm that are built into the app's pages.",
        "items": items,
    }


def native_group(root, texts):
    listed = install_deps_packages(root / "scripts" / "install-deps")
    seen, items = set(), []
    for kind, name in cmake_finds(root):
        package = debian_package_of(kind, name)
        if not package:
            log(f"no Debian package found for {name}; it is left out")
            continue
        if package not in listed or package in seen:
            continue
        seen.add(package)
        copyright_file = Path("/usr/share/doc") / package / "copyright"
        try:
            text = copyright_file.read_text(errors="replace")
        except OSError:
            text = ""
        licence = copyright_licence(text) if text else "See the copyright notice"
        items.append({
            "name": dpkg_field(package, "source:Package") or package,
            "version": dpkg_field(package, "Version"),
            "licence": licence,
            "note": f"Debian package {package}.",
            "url": dpkg_field(package, "Homepage") or f"https://tracker.debian.org/pkg/{package}",
            "texts": [texts.add(f"copyright {package}", text)] if text else [],
        })
    items.sort(key=lambda item: item["name"])
    return {
        "id": "native",
        "title": "Native libraries",
        "intro": "C and C++ libraries the app links, as Debian packages them.",
        "items": items,
    }


def markdown(document):
    lines = [f"# Third-party notices for Voxmere {document['version']}", "",
             f"Generated on {document['generatedOn']} from the exact versions in this build.", ""]
    for group in document["groups"]:
        lines += [f"## {group['title']}", ""]
        if group.get("intro"):
            lines += [group["intro"], ""]
        for item in group["items"]:
            version = f" {item['version']}" if item.get("version") else ""
            lines += [f"### {item['name']}{version}", "", f"License: {item['licence']}  ", f"Source: {item['url']}", ""]
            for key in item["texts"]:
                lines += ["```", document["texts"][key].rstrip("\n"), "```", ""]
    return "\n".join(lines)


def cpp_source(text):
    data = text.encode()
    rows = [", ".join(str(b) for b in data[i:i + 24]) for i in range(0, len(data), 24)]
    body = ",\n".join(rows)
    return ("// Generated by scripts/gen_notices.py; do not edit.\n#include <cstddef>\n\n"
            "namespace open_source_data {\n"
            f"extern const unsigned char kJson[] = {{\n{body}{',' if rows else ''} 0}};\n"
            f"extern const std::size_t kJsonSize = {len(data)};\n"
            "}  // namespace open_source_data\n")


def write_if_changed(path, text):
    path = Path(path)
    if path.exists() and path.read_text() == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--frontend", choices=["ON", "OFF"], default="ON",
                        help="OFF: the app embeds a placeholder page, so no npm package ships")
    parser.add_argument("--json", required=True)
    parser.add_argument("--cpp", required=True)
    parser.add_argument("--markdown", required=True)
    args = parser.parse_args()

    root = Path(args.root)
    texts = Texts()
    groups = []
    if args.frontend == "ON":
        groups.append(npm_group(root, texts))
    groups.append(native_group(root, texts))
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    day = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).date() if epoch else datetime.date.today()
    document = {"version": args.version, "generatedOn": day.isoformat(), "groups": groups, "texts": texts.by_key}
    text = json.dumps(document, indent=1, ensure_ascii=False)
    write_if_changed(args.json, text)
    write_if_changed(args.cpp, cpp_source(text))
    write_if_changed(args.markdown, markdown(document))


if __name__ == "__main__":
    main()
