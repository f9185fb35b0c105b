// The main window once the gates let the person in: the shared state, the sidebar, the page area with its kept
// pages, the dictation status and error banner fed by backend events, and navigation asked for by the backend.
import { useCallback, useEffect, useMemo, useReducer, useState } from "react";
import { assistantCloudProvider, privacySummary } from "../privacy/privacySummary";
import { showRefusal, showToast } from "../kit";
import { invoke, listen } from "../transport";
import { dictationReducer, DICTATION_EVENTS, IDLE_STATUS } from "../state/dictationStatus";
import { isPageKey, pagePresent, PAGES, type PageKey } from "../state/nav";
import { permissionFacts, SharedStore, updateReady, type ConfirmRequest } from "../state/sharedStore";
import { hotkeyLabel } from "../state/hotkeys";
import { SharedContext, useShared } from "../state/useShared";
import { PageKeep } from "../frame/PageKeep";
import type { DictateInputs, PageContext } from "../frame/pageContext";
import { PAGE_VIEWS } from "./pages";
import { Sidebar } from "./Sidebar";
import { useBackendEvent } from "../frame/useBackendEvent";
import { usePermissionWatch } from "./usePermissionWatch";
import { useTasksCount } from "./useTasksCount";
import { useDataFolderNotice } from "./useDataFolderNotice";
import { startWarmUp } from "../frame/warmUp";
import type { SettingsSectionId } from "../settings/sections";
import type { AgreementRecord } from "../state/gates";

interface FrameProps {
  confirm(request: ConfirmRequest): Promise<boolean>;
  onOpenReview(): void;
  agreement: AgreementRecord | null;
}

export function Frame({ confirm, onOpenReview, agreement }: FrameProps) {
  const [store, setStore] = useState<SharedStore | null>(null);
  useEffect(() => {
    const created = new SharedStore({ confirm, toast: showToast, refuse: showRefusal });
    setStore(created);
    created.loadAll();
    const stopListening = created.listenAll();
    return () => {
      stopListening();
      created.dispose();
    };
  }, [confirm]);
  if (!store) return null;
  return (
    <SharedContext.Provider value={store}>
      <AppShell store={store} onOpenReview={onOpenReview} agreement={agreement} />
    </SharedContext.Provider>
  );
}

function AppShell({ store, onOpenReview, agreement }: Omit<FrameProps, "confirm"> & { store: SharedStore }) {
  const shared = useShared();
  const [page, setPage] = useState<PageKey>("dictate");
  const [section, setSection] = useState<SettingsSectionId>("general");
  const [status, dispatch] = useReducer(
    (state: typeof IDLE_STATUS, action: { event: (typeof DICTATION_EVENTS)[number]; payload: unknown }) =>
      dictationReducer(state, action.event, action.payload),
    IDLE_STATUS,
  );
  const folderNotice = useDataFolderNotice();
  const [focusTick, setFocusTick] = useState(0);
  const [openChat, setOpenChat] = useState<{ id: number | null; n: number }>({ id: null, n: 0 });
  const [promptsSearch, setPromptsSearch] = useState<{ text: string; n: number }>({ text: "", n: 0 });
  const tasksCount = useTasksCount(shared.tasksOn);
  const facts = permissionFacts(shared.permissions);

  const openPage = useCallback((key: string) => {
    if (isPageKey(key)) setPage(key);
  }, []);

  useEffect(() => {
    const pending = DICTATION_EVENTS.map((event) =>
      listen(event, (e) => {
        dispatch({ event, payload: e.payload });
        if (event === "transcript-error") void store.loadPermissions();
      }),
    );
    return () => pending.forEach((p) => p.then((stop) => stop(), () => {}));
  }, [store]);

  useBackendEvent<string>("navigate", (key) => openPage(String(key)));
  useBackendEvent<string>("prompts-search", (text) => {
    setPromptsSearch((prev) => ({ text: String(text ?? ""), n: prev.n + 1 }));
    setPage("prompts");
  });
  useBackendEvent<{ conversationId?: number | null } | null>("assistant-open-chat", (payload) => {
    const id = typeof payload?.conversationId === "number" ? payload.conversationId : null;
    setPage("assistant");
    setFocusTick((n) => n + 1);
    setOpenChat((prev) => ({ id, n: prev.n + 1 }));
  });
  useBackendEvent<string>("dictation-paused", (text) => showToast(String(text)));
  useBackendEvent<string>("history-not-saved", (detail) =>
    showToast(`That dictation was typed, but History could not keep it. ${String(detail)}`),
  );

  usePermissionWatch(store, !shared.permissions || facts.needsSetup || (page === "settings" && section === "about"));
  useEffect(() => startWarmUp(), []);

  // Pages that disappear with their switch give way to the Dictate page.
  const present = pagePresent(page, shared);
  useEffect(() => {
    if (!present) setPage("dictate");
  }, [present]);

  useEffect(() => {
    if (page === "models") void store.loadModels();
  }, [page, store]);

  const privacy = useMemo(
    () =>
      privacySummary(
        shared.speech.engine,
        shared.polish.provider,
        assistantCloudProvider(shared.assistantOn, shared.assistantEngine),
      ),
    [shared.speech.engine, shared.polish.provider, shared.assistantOn, shared.assistantEngine],
  );

  const dictate: DictateInputs = {
    ...status,
    shortcutLabel: shared.activeShortcut?.label ?? hotkeyLabel(shared.hotkey) ?? "…",
    shortcutBlocked: false,
    micLabel: facts.micGranted ? "ready" : (shared.permissions?.microphone ?? "checking…"),
    micOk: facts.micGranted,
    micUnknown: facts.micUnknown,
    micBlocked: false,
    axApplies: facts.axApplies,
    axOk: facts.axGranted,
    needsSetup: facts.needsSetup,
    privacy,
    offlineLock: shared.offlineLock,
    lockStaleDays: shared.lockStaleDays,
    onSnooze: () => store.snoozeUpdateNudge(),
    onUnlockAndCheck: () => void store.unlockAndCheck(() => setPage("settings")),
    updateReady: updateReady(shared.updateStatus, Date.now()),
    updateBusy: shared.updateBusy,
    onInstallUpdate: () => void store.installUpdate(),
    onUpdateLater: () => void store.updateLater(),
    onRequestMic: () => {
      invoke("request_microphone")
        .catch(() => {})
        .finally(() => void store.loadPermissions());
    },
    onOpenAccessibility: () => void invoke("open_accessibility_settings").catch(() => {}),
  };

  const context: PageContext = {
    store,
    shared,
    dictate,
    onOpenPage: openPage,
    focusTick,
    openChat,
    promptsSearch,
    section,
    onSection: setSection,
    onOpenReview,
    agreement,
  };

  return (
    <div className="app-shell">
      <Sidebar
        current={page}
        onOpen={setPage}
        assistantOn={shared.assistantOn}
        tasksOn={shared.tasksOn}
        tasksCount={tasksCount}
        privacy={privacy}
        offlineLock={shared.offlineLock}
        onToggleLock={() => void store.toggleOfflineLock()}
      />
      <main className={page === "assistant" ? "main main-fill" : "main"}>
        <div className="page">
          {folderNotice && (
            <div className="folder-notice" role="status">
              <span aria-hidden="true">🔒</span>
              <span>{folderNotice}</span>
            </div>
          )}
          {status.banner && (
            <div className="err-banner" role="alert">
              <span aria-hidden="true">⚠️</span>
              <span>{status.banner}</span>
            </div>
          )}
          {PAGES.filter((entry) => pagePresent(entry.key, shared)).map((entry) => {
            const View = PAGE_VIEWS[entry.key];
            if (!entry.kept) return entry.key === page ? <View key={entry.key} {...context} /> : null;
            return (
              <PageKeep key={entry.key} show={entry.key === page}>
                <View {...context} />
              </PageKeep>
            );
          })}
        </div>
      </main>
    </div>
  );
}
