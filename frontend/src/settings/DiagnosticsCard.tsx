// The diagnostics report at the end of Settings → About: copied to the clipboard or saved to a file the person
// picks. The report holds no dictated words, vocabulary or keys; the backend makes it afresh each time.
import { useState } from "react";
import { Button, SectionCard, SettingRow, showToast } from "../kit";
import { productName } from "../platform";
import { chooseSavePath } from "../state/shellOperations";
import { invoke } from "../transport";

export function DiagnosticsCard() {
  const [error, setError] = useState("");
  const copy = async () => {
    setError("");
    try {
      const text = await invoke<string>("generate_diagnostics_report");
      await invoke("copy_text_to_clipboard", { text });
      showToast("Copied");
    } catch (reason) {
      setError(String(reason));
    }
  };
  const save = async () => {
    setError("");
    try {
      const content = await invoke<string>("generate_diagnostics_report");
      const path = await chooseSavePath({
        title: "Save the diagnostics report",
        defaultPath: `${productName} diagnostics.md`,
        filters: [{ name: "Markdown", extensions: ["md"] }],
      });
      if (!path) return;
      await invoke("save_report_to_file", { content, path });
      showToast("Saved");
    } catch (reason) {
      setError(String(reason));
    }
  };
  return (
    <SectionCard title="Diagnostics">
      <SettingRow
        label="Diagnostics report"
        sub={`What to send along when you ask for help: this computer, ${productName}'s settings and how long dictations take. It holds none of your words, vocabulary or keys.`}
        note={error || undefined}
        control={
          <>
            <Button size="sm" icon="clipboard" onClick={() => void copy()}>
              Copy
            </Button>
            <Button size="sm" onClick={() => void save()}>
              Save…
            </Button>
          </>
        }
      />
    </SectionCard>
  );
}
