// What the page area hosts for each page key (every page is handed a `PageContext`). The pages of other subsystems take
// their place here as they land; until then each shows its header over an empty page. A page's heading picture
// is a slot (`picture`) of the placeholder, filled once the page pictures exist.
import type { ComponentType, ReactNode } from "react";
import { PageHeader } from "../kit";
import { AssistantPage } from "../assistant/AssistantPage";
import { LastDictation, TodayLine, useDictateHistory } from "../history/DictatePieces";
import { HistoryPage } from "../history/HistoryPage";
import { HistoryImportCard } from "../historyImport/HistoryImportCard";
import { InsightsPage } from "../insights/InsightsPage";
import { ScratchpadPage } from "../scratchpad/ScratchpadPage";
import { CloudPage } from "../cloud/CloudPage";
import { ImportPage as ImportFiles } from "../import/ImportPage";
import { ModelsPage } from "../models/ModelsPage";
import { PromptsPage } from "../prompts/PromptsPage";
import { SettingsPage } from "../settings/SettingsPage";
import { TasksPage } from "../tasks/TasksPage";
import "../tasks/goals/GoalSection"; // joins the Tasks page as its Goals view
import "../tasks/followups/remindersEntry";
import "../tasks/report/reportEntry"; // joins the Tasks page as its Week report view
import "../tasks/map/mapEntry"; // joins the Tasks page as its Mind map view
import { pageEntry, type PageKey } from "../state/nav";
import { SnippetsPage } from "../teach/SnippetsPage";
import { VocabularyPage } from "../teach/VocabularyPage";
import type { PageContext } from "../frame/pageContext";

export function EmptyPage({ title, picture, children }: { title: string; picture?: ReactNode; children?: ReactNode }) {
  return (
    <section className="page-empty">
      {picture}
      <PageHeader title={title} />
      {children}
    </section>
  );
}

// Until the Dictate page lands it shows its history pieces: today's totals and the last dictation.
function DictatePage(ctx: PageContext) {
  const { today, last } = useDictateHistory(ctx.dictate.phase);
  return (
    <EmptyPage title={pageEntry("dictate").label}>
      <TodayLine today={today} />
      <LastDictation dictate={ctx.dictate} last={last} />
    </EmptyPage>
  );
}

// Until the Import page lands it holds the card of imports from other dictation apps.
// The Import page: the audio files first, the history brought across from other apps below them.
function ImportPage(context: PageContext) {
  return <ImportFiles {...context} below={<HistoryImportCard />} />;
}

export const PAGE_VIEWS: Record<PageKey, ComponentType<PageContext>> = {
  dictate: DictatePage,
  history: HistoryPage,
  scratchpad: ScratchpadPage,
  import: ImportPage,
  insights: InsightsPage,
  assistant: AssistantPage,
  tasks: TasksPage,
  vocabulary: VocabularyPage,
  snippets: SnippetsPage,
  prompts: PromptsPage,
  models: ModelsPage,
  cloud: CloudPage,
  settings: SettingsPage,
};
