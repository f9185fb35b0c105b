// The mind map joins the Tasks page as its "mindmap" view.
import { registerTasksView } from "../TasksPage";
import { GoalMapView } from "./GoalMapView";

registerTasksView({ id: "mindmap", label: "Mind map", renderMap: (inputs) => <GoalMapView {...inputs} /> }, "calendar");
