// One tip above the composer about something the person can ask for: asked for whenever a conversation opens and
// reported as shown at once, so the same tip does not come back.
import { useEffect, useState } from "react";
import { offsetMinutes } from "../tasks/taskApi";
import { invoke } from "../transport";

interface Tip {
  id: string;
  text: string;
}

export function TipLine({ conversationId }: { conversationId: number | null }) {
  const [tip, setTip] = useState<Tip | null>(null);
  useEffect(() => {
    let current = true;
    setTip(null);
    invoke<Tip | null>("assistant_tip", { tzOffsetMinutes: offsetMinutes() }).then(
      (offered) => {
        if (!current || !offered) return;
        setTip(offered);
        void invoke("assistant_tip_shown", { id: offered.id }).catch(() => {});
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [conversationId]);
  if (!tip) return null;
  return (
    <div className="as-tip" role="note" data-tip={tip.id}>
      {tip.text}
    </div>
  );
}
