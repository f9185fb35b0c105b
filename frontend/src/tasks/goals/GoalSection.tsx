// The Goals view of the Tasks page: the goal list, a new goal, the finished goals and one goal's page, switched
// here. It joins the page's views through `registerTasksView` when this module is loaded.
import { useEffect, useState } from "react";
import { registerTasksView } from "../TasksPage";
import type { GoalSectionInputs } from "../page/taskHost";
import { DELETED_NOTICE } from "./GoalDelete";
import { activeCount, goalsCount } from "./goalLabels";
import { FinishedList, GoalListView } from "./GoalList";
import { GoalPage } from "./GoalPage";
import { useGoalList } from "./goalsApi";
import { NewGoalFlow } from "./NewGoalFlow";

type SectionView = { kind: "list" } | { kind: "new" } | { kind: "finished" } | { kind: "page"; id: number };

export const LIST_UNREAD = "Your goals could not be read just now. Try again in a moment.";

export function GoalSection(inputs: GoalSectionInputs) {
  const { list, failed, reload } = useGoalList(inputs.version);
  const [view, setView] = useState<SectionView>(() =>
    inputs.request.id !== null ? { kind: "page", id: inputs.request.id } : { kind: "list" },
  );
  useEffect(() => {
    if (inputs.request.counter === 0) return;
    setView(inputs.request.id !== null ? { kind: "page", id: inputs.request.id } : { kind: "list" });
  }, [inputs.request.counter, inputs.request.id]);

  const { onSubtitle } = inputs;
  useEffect(() => {
    if (view.kind === "list" && list) {
      const active = list.goals.filter((card) => card.goal.status === "active").length;
      onSubtitle(active ? activeCount(active) : "");
    } else if (view.kind === "new") onSubtitle("New goal");
    else if (view.kind === "finished" && list) onSubtitle(goalsCount(list.finished.length));
    return () => onSubtitle("");
  }, [view, list, onSubtitle]);

  const changed = () => {
    reload();
    inputs.onChanged();
  };
  const openGoals = (list?.goals ?? []).map((card) => card.goal);
  if (view.kind === "page")
    return (
      <GoalPage
        key={view.id}
        id={view.id}
        inputs={inputs}
        goals={openGoals}
        onBack={() => setView({ kind: "list" })}
        onGone={() => {
          reload();
          setView({ kind: "list" });
        }}
      />
    );
  if (view.kind === "new")
    return (
      <NewGoalFlow
        mode="page"
        goals={openGoals}
        today={inputs.today}
        onCancel={() => setView({ kind: "list" })}
        onMade={changed}
        onOpenGoal={(id) => setView({ kind: "page", id })}
      />
    );
  if (!list)
    return failed ? (
      <div className="gl-alert" role="alert">
        {LIST_UNREAD}{" "}
        <button type="button" className="gl-link" onClick={reload}>
          Try again
        </button>
      </div>
    ) : null;
  if (view.kind === "finished")
    return (
      <FinishedList
        finished={list.finished}
        today={inputs.today}
        onBack={() => setView({ kind: "list" })}
        onOpen={(id) => setView({ kind: "page", id })}
      />
    );
  return (
    <GoalListView
      cards={list.goals}
      finished={list.finished.length}
      rows={inputs.rows}
      today={inputs.today}
      onNew={() => setView({ kind: "new" })}
      onOpen={(id) => setView({ kind: "page", id })}
      onFinished={() => setView({ kind: "finished" })}
      onDeleted={() => {
        changed();
        inputs.onNotice(DELETED_NOTICE);
      }}
    />
  );
}

registerTasksView({ id: "goals", label: "Goals", renderGoals: (inputs) => <GoalSection {...inputs} /> });
