// Settings → Code Mode: the switch (which follows "code-mode", so a change from the menu bar shows at once), what
// changes while it is on, how to name a variable, and every symbol with the words that type it.
import { SectionCard, SettingRow, Toggle } from "../kit";
import type { PageContext } from "../frame/pageContext";
import "./cleanup.css";

export function CodeModeSection({ store, shared }: PageContext) {
  const phrases = shared.codeModePhrases;
  return (
    <SectionCard title="Code Mode">
      <SettingRow
        label="Type symbols instead of spelling them"
        sub={
          <>
            Say "open paren" and get <code>(</code>. Meant for dictating into an editor or a terminal, and just as useful
            for web addresses, file paths and anything else full of punctuation. Leave it off for ordinary writing, where
            you want the word "comma" to stay the word "comma".
          </>
        }
        control={<Toggle label="Code Mode" on={shared.codeMode} onChange={(on) => void store.setFlag("codeMode", on)} />}
      />
      <SettingRow
        label=""
        sub="While this is on, three things change automatically: AI cleanup is skipped, because it would turn your symbols back into words. Live typing is paused, because editors auto-close brackets and autocomplete against text that is still being corrected. And the more careful speech model is used, which is noticeably better at symbol names and takes a second or two longer."
      />
      <SettingRow
        label="Naming a variable"
        sub={
          <>
            Say "camel case" (or "pascal case," "snake case," "constant case") right before the words, and it joins them
            into that shape instead of typing them as separate words: "camel case get user name" becomes{" "}
            <code>getUserName</code>. It stops the moment it hits a symbol, so you don't need to say anything to mark the
            end, just keep talking: "camel case get user name equals value semicolon" becomes{" "}
            <code>getUserName = value;</code>.
          </>
        }
      />
      {phrases.length > 0 && (
        <SettingRow
          label={`What to say (${phrases.length} symbols)`}
          sub="Every symbol Code Mode types, and the words that produce it."
          more={
            <div className="code-phrases">
              {phrases.map((entry) => (
                <div key={entry.symbol} className="code-phrase">
                  <code>{entry.symbol}</code> {phraseList(entry.say)}
                </div>
              ))}
            </div>
          }
          moreLabel="Show the list"
        />
      )}
    </SectionCard>
  );
}

function phraseList(say: unknown): string {
  return Array.isArray(say) ? say.join(", ") : String(say ?? "");
}
