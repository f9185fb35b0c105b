// The main follow-up person, read once with `followup_main_person_get` and kept current by the event
// "followup-main-person"; none until the person has answered the question.
import { useEffect, useState } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { invoke } from "../transport";

interface MainPersonView {
  person?: string;
  answered?: boolean;
}

const answeredPerson = (view: MainPersonView | null | undefined) =>
  view && view.answered && typeof view.person === "string" ? view.person : null;

export function useMainPerson(): string | null {
  const [person, setPerson] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke<MainPersonView>("followup_main_person_get").then(
      (view) => live && setPerson(answeredPerson(view)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  useBackendEvent<MainPersonView>("followup-main-person", (view) => setPerson(answeredPerson(view)));
  return person;
}
