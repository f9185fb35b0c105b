// The reminders page joins the Tasks page's views, after the list.
import { registerTasksView } from "../TasksPage";
import { RemindersView } from "./RemindersView";

registerTasksView(
  {
    id: "reminders",
    label: "Reminders",
    icon: "bell",
    render: (c) => <RemindersView version={c.version} onSubtitle={c.onSubtitle} onBack={() => c.showView?.("list")} />,
  },
  "list",
);
