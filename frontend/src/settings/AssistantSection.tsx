// Settings → Assistant: the switch, the engine and its Claude model, sharing with a cloud engine, the local model,
// reading of recent dictations and how it is doing. Until the first load has answered only the switch row shows,
// disabled. Switches flip at once and flip back with a sentence when the backend refuses.
import { useCallback, useEffect, useMemo, useState } from "react";
import { Badge, Button, SectionCard, SettingRow, TextArea, TextInput, Toggle } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { useBackendEvent } from "../frame/useBackendEvent";
import { useEventOrder } from "../frame/useEventOrder";
import { providerName } from "../state/cloudChoices";
import { pressBursts } from "../state/pressBursts";
import { invoke } from "../transport";
import {
  CLAUDE_MODELS,
  ENGINE_OPTIONS,
  engineState,
  historyText,
  modelRowText,
  plainSentence,
  type AssistantStatus,
} from "./assistantView";

interface Profile {
  name?: string;
  role?: string;
  howIWork?: string;
  [key: string]: unknown;
}

const SHOW_TEXT =
  "The Assistant is a Beta that is still being tested, and it stays off and out of sight until you turn it on.";

export function AssistantSection({ store, shared, onOpenPage }: PageContext) {
  const [status, setStatus] = useState<AssistantStatus | null>(null);
  const [profile, setProfile] = useState<Profile | null>(null);
  const [shareProfile, setShareProfile] = useState(false);
  const [readHistory, setReadHistory] = useState(false);
  const [error, setError] = useState("");
  const [editing, setEditing] = useState<Profile | null>(null);

  // The section's reads answer on their own connections: one asked before a change heard from another window
  // (keyed by what it changed) leaves that value as the event said.
  const order = useEventOrder();
  // Quick flips of a sharing switch, so that refused ones leave what is stored shown.
  const presses = useMemo(() => pressBursts<string, boolean, () => boolean>(), []);

  const load = useCallback(async () => {
    const statusNewest = order.ask("status");
    const shareNewest = order.ask("share");
    const historyNewest = order.ask("history");
    const [statusAnswer, profileAnswer, , share, history] = await Promise.allSettled([
      invoke<AssistantStatus>("assistant_status"),
      invoke<Profile>("profile_get"),
      store.loadPolish(),
      invoke<boolean>("get_assistant_cloud_share_profile"),
      invoke<boolean>("get_assistant_read_history"),
    ]);
    if (statusAnswer.status === "fulfilled" && statusAnswer.value && typeof statusAnswer.value === "object" && statusNewest())
      setStatus(statusAnswer.value);
    if (profileAnswer.status === "fulfilled") setProfile(profileAnswer.value);
    if (share.status === "fulfilled" && shareNewest()) setShareProfile(share.value === true);
    if (history.status === "fulfilled" && historyNewest()) setReadHistory(history.value === true);
  }, [store, order]);

  useEffect(() => {
    void load();
  }, [load]);
  useBackendEvent<{ step?: string }>("assistant-loading", (payload) => {
    if (payload?.step === "ready" || payload?.step === "failed") void load();
  });
  useBackendEvent("assistant-model", () => void load());
  useBackendEvent<unknown>("assistant-claude-model", (model) => {
    if (typeof model !== "string") return;
    order.heard("status");
    setStatus((shown) => (shown ? { ...shown, claudeModel: model } : shown));
    void load();
  });
  useBackendEvent<unknown>("assistant-cloud-share-profile", (on) => {
    if (typeof on !== "boolean") return;
    order.heard("share");
    setShareProfile(on);
  });
  useBackendEvent<unknown>("assistant-read-history", (on) => {
    if (typeof on !== "boolean") return;
    order.heard("history");
    setReadHistory(on);
  });
  // Offline Lock can be switched from the sidebar while this section is open; the engine choices follow it.
  useBackendEvent("offline-lock", () => void load());
  const modelId = status?.assistantModel?.id;
  const downloading = modelId !== undefined && shared.modelProgress[modelId] !== undefined;
  const [wasDownloading, setWasDownloading] = useState(false);
  useEffect(() => {
    if (wasDownloading && !downloading) void load();
    setWasDownloading(downloading);
  }, [downloading, wasDownloading, load]);

  if (!status) {
    return (
      <SectionCard title="Assistant">
        <SettingRow label="Show the Assistant" sub={SHOW_TEXT} control={<Toggle on={false} onChange={() => {}} label="Show the Assistant" disabled />} />
      </SectionCard>
    );
  }

  const setEnabled = async (enabled: boolean) => {
    setError("");
    if (enabled && status.engineKind !== "cloud") {
      const go = await store.ask({
        kind: "info",
        title: "Before you turn on the Assistant",
        text: "The Assistant runs on your computer, so it can take a while to answer, most of all on an older computer. You can also choose a cloud engine with your own key. Do you want to turn it on?",
        confirmLabel: "Turn it on",
        cancelLabel: "Not now",
      });
      if (!go) return;
    }
    try {
      setStatus(await invoke<AssistantStatus>("assistant_enabled_set", { enabled }));
    } catch (reason) {
      setError(plainSentence(reason, "The switch could not be saved. Try again."));
    }
  };
  const flip = async (
    value: boolean,
    set: (on: boolean) => void,
    command: "set_assistant_cloud_share_profile" | "set_assistant_read_history",
    fallback: string,
  ) => {
    const answered = presses.press(command, !value, value, order.ask(command === "set_assistant_read_history" ? "history" : "share"));
    set(value);
    setError("");
    let settled;
    try {
      await invoke(command, { enabled: value });
      settled = answered(true);
    } catch (reason) {
      settled = answered(false);
      setError(plainSentence(reason, fallback));
    }
    if (settled?.mark()) set(settled.value); // another window's change heard since stays shown
  };
  const cloudName = status.provider ? providerName(status.provider) : null;
  const model = status.assistantModel;

  return (
    <SectionCard title="Assistant" className="assistant-settings">
      <SettingRow
        label="Show the Assistant"
        sub={SHOW_TEXT}
        control={<Toggle on={status.enabled} onChange={(on) => void setEnabled(on)} label="Show the Assistant" />}
      />
      {status.enabled && (
        <>
          <SettingRow
            label="Engine"
            sub="Which engine writes the answers."
            note={
              <>
                The Assistant works in English.
                {status.offlineLock && " Offline Lock is on, so the Assistant stays on this computer."}
                {status.engineKind === "cloud" && status.disclosure ? ` ${status.disclosure}` : ""}
              </>
            }
            control={
              <div role="radiogroup" aria-label="Engine" className="assistant-engines">
                {ENGINE_OPTIONS.map((option) => {
                  const state = engineState(option, status, shared.polish.keys);
                  return (
                    <label key={option.id} className={`assistant-engine assistant-engine-${state.replace(" ", "-")}`}>
                      <input
                        type="radio"
                        name="assistant-engine"
                        checked={state === "chosen"}
                        disabled={state !== "open" && state !== "chosen"}
                        onChange={async () => {
                          try {
                            setStatus(await invoke<AssistantStatus>("assistant_engine_set", { engine: option.id }));
                          } catch (reason) {
                            setError(plainSentence(reason, "The engine could not be changed. Try again."));
                          }
                        }}
                      />
                      {option.label}
                      {state === "locked" && <Badge>Offline Lock</Badge>}
                      {state === "no key" && <Badge>No key</Badge>}
                    </label>
                  );
                })}
              </div>
            }
          />
          {status.engine === "cloud:anthropic" && (
            <SettingRow
              label="Claude model"
              sub="Which Claude answers when the Assistant runs on Claude. A smarter one takes longer and costs more for each answer."
              control={
                <div role="radiogroup" aria-label="Claude model">
                  {CLAUDE_MODELS.map((choice, index) => (
                    <label key={choice.id} className="assistant-engine" title={choice.line}>
                      <input
                        type="radio"
                        name="assistant-claude"
                        checked={status.claudeModel === choice.id}
                        onChange={async () => {
                          try {
                            await invoke("set_assistant_claude_model", { model: choice.id });
                          } catch (reason) {
                            setError(plainSentence(reason, "That could not be saved. Try again."));
                          }
                          void load();
                        }}
                      />
                      {choice.name} {index === 0 && <Badge>Default</Badge>}
                    </label>
                  ))}
                </div>
              }
            />
          )}
          {status.engineKind === "cloud" && !status.offlineLock && (
            <SettingRow
              label="Share About you with a cloud engine"
              sub={
                shareProfile
                  ? "On: a cloud engine also receives your name, role, how you work and About you."
                  : "Off: a cloud engine never receives your name, role, how you work or About you."
              }
              control={
                <Toggle
                  on={shareProfile}
                  label="Share About you with a cloud engine"
                  onChange={(on) =>
                    void flip(on, setShareProfile, "set_assistant_cloud_share_profile", "That could not be saved. Try again.")
                  }
                />
              }
            />
          )}
          {model && (
            <SettingRow
              label="Model for the Assistant on this computer"
              sub={modelRowText(model, shared.modelProgress[model.id], status.ramGb)}
              control={
                shared.modelProgress[model.id] !== undefined ? (
                  <span className="models-progress">{Math.round(shared.modelProgress[model.id])}%</span>
                ) : model.installed ? (
                  <Badge tone="ok">Ready</Badge>
                ) : (
                  <Button variant="primary" size="sm" icon="download" onClick={() => void store.downloadModel(model.id)}>
                    Download
                  </Button>
                )
              }
            />
          )}
          <SettingRow
            label="Let the Assistant read my recent dictations"
            sub={historyText(readHistory, status.engineKind, status.offlineLock, cloudName)}
            control={
              <Toggle
                on={readHistory}
                label="Let the Assistant read my recent dictations"
                onChange={(on) =>
                  void flip(on, setReadHistory, "set_assistant_read_history", "That could not be saved. Try again.")
                }
              />
            }
          />
          <SettingRow
            label="How it is doing"
            sub={status.missing.length ? status.missing.map((m) => m.message).join(" ") : "Ready to answer."}
            control={
              status.engineKind === "local" && !status.modelPresent ? (
                <Button size="sm" onClick={() => onOpenPage("models")}>
                  Open AI Models
                </Button>
              ) : status.missing.length === 0 ? (
                <Badge tone="ok">Ready</Badge>
              ) : (
                <Badge tone="warn">Not ready</Badge>
              )
            }
          />
          <SettingRow
            label="Name, picture and About you"
            sub={profile ? [profile.name, profile.role, profile.howIWork].filter(Boolean).join(" · ") : ""}
            control={
              editing ? undefined : (
                <Button size="sm" onClick={() => setEditing(profile ?? {})}>
                  Edit
                </Button>
              )
            }
          />
          {editing && (
            <div className="assistant-profile-editor">
              <TextInput aria-label="Name" value={editing.name ?? ""} onChange={(e) => setEditing({ ...editing, name: e.target.value })} />
              <TextArea
                aria-label="How I work"
                value={editing.howIWork ?? ""}
                onChange={(e) => setEditing({ ...editing, howIWork: e.target.value })}
              />
              <Button
                variant="primary"
                size="sm"
                onClick={async () => {
                  try {
                    setProfile(await invoke<Profile>("profile_set", { patch: editing }));
                    setEditing(null);
                  } catch (reason) {
                    setError(plainSentence(reason, "That could not be saved. Try again."));
                  }
                }}
              >
                Save
              </Button>
              <Button variant="quiet" size="sm" onClick={() => setEditing(null)}>
                Cancel
              </Button>
            </div>
          )}
        </>
      )}
      {error && (
        <div className="assistant-error" role="alert">
          {error}
        </div>
      )}
    </SectionCard>
  );
}
