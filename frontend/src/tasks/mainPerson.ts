// The main follow-up person, read once with `followup_main_person_get` and kept current by the event
// "followup-main-person"; none until the person has answered the question. A read or a change answered after the
// event leaves the event's word (a change passes the order it asks with).
import { useEffect, useState } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { useEventOrder, type EventOrder } from "../frame/useEventOrder";
import { invoke } from "../transport";

interface MainPersonView {
  person?: string;
  answered?: boolean;
}

const answeredPerson = (view: MainPersonView | null | undefined) =>
  view && view.answered && typeof view.person === "string" ? view.person : null;

export function useMainPerson(given?: EventOrder): string | null {
  const [person, setPerson] = useState<string | null>(null);
  const own = useEventOrder();
  const order = given ?? own;
  useEffect(() => {
    let live = true;
    const newest = order.ask();
    invoke<MainPersonView>("followup_main_person_get").then(
      (view) => live && newest() && setPerson(answeredPerson(view)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [order]);
  useBackendEvent<MainPersonView>("followup-main-person", (view) => {
    order.heard();
    setPerson(answeredPerson(view));
  });
  return person;
}
