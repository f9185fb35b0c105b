// The notice above every page about the data folder: the backend's sentence while the folder can only be read
// (a read-only drive), else nothing. Asked at mount and on window focus, since a drive can turn read-only, or be
// made writable again, while the window is open. A failed ask leaves the notice as it was.
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../transport";

export function useDataFolderNotice(): string | null {
  const [notice, setNotice] = useState<string | null>(null);

  const ask = useCallback(() => {
    invoke<string | null>("data_folder_notice").then(
      (answer) => setNotice(typeof answer === "string" && answer ? answer : null),
      () => undefined,
    );
  }, []);

  useEffect(() => {
    ask();
    window.addEventListener("focus", ask);
    return () => window.removeEventListener("focus", ask);
  }, [ask]);

  return notice;
}
