// The Import page's backup section in jsdom over a stand-in shell: how an import that ended without its report
// reads, by what the backend's "restore-failed" says stands.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetJobStoreForTest } from "../src/backup/jobStore";
import { BackupImport } from "../src/import/BackupImport";
import { installStandInShell, type StandInShell } from "./standInShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let shell: StandInShell;
let root: Root | null;
let host: HTMLElement;

beforeEach(() => {
  resetJobStoreForTest();
  shell = installStandInShell();
  shell.answers.backup_job = () => null;
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  resetJobStoreForTest();
  delete window.__voxmereShell;
  document.body.innerHTML = "";
});

const partWay =
  "The disk is full. The import stopped part-way: the 300 notes and 4 tasks it added stay, and once there is room, importing the backup again adds the rest.";

describe("an import that ended without its report", () => {
  it.each([
    [{ message: partWay, cancelled: false, started: true }, "The import stopped part-way"],
    [{ message: "The disk is full, so nothing was saved.", cancelled: false, started: false }, "The import did not finish"],
  ])("shows the backend's sentence under the title of what stands: %o", async (payload, title) => {
    await act(async () => {
      root = createRoot(host);
      root.render(<BackupImport />);
    });
    await act(async () => shell.send("restore-failed", { ...payload, wrongPassphrase: false }));
    expect(host.querySelector("h2")?.textContent).toBe(title);
    expect(host.textContent).toContain(payload.message);
  });
});
