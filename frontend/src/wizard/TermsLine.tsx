import type { AgreementRecord } from "../state/gates";
import { openUrl } from "../state/shellOperations";

/** The sentence under the welcome step's button, with the two documents one click away in the browser. */
export function TermsLine({ terms }: { terms: AgreementRecord }) {
  const open = (url?: string) => {
    if (url) void openUrl(url);
  };
  return (
    <p className="su-terms">
      By choosing Agree and continue, you accept the{" "}
      <button type="button" className="su-link" onClick={() => open(terms.eulaUrl)}>
        License Agreement
      </button>{" "}
      and our{" "}
      <button type="button" className="su-link" onClick={() => open(terms.privacyUrl)}>
        Privacy Policy
      </button>
      . Both open in your browser.
    </p>
  );
}
