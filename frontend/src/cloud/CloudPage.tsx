// The Cloud providers page: the person's provider keys (saved only in the key store), where speech and clean-up
// run now, what whole setups cost and how much the person's own talking would cost with each provider.
import { useState } from "react";
import { Badge, Button, FormField, Icon, ListRow, PageHeader, SectionCard, SegmentedControl, TextInput } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { keychainWord, machineWord, productName } from "../platform";
import { openUrl } from "../state/shellOperations";
import { invoke } from "../transport";
import {
  WORDS_PER_MINUTE,
  audioHours,
  cleanupName,
  cleanupProviders,
  isCurrentSetup,
  money,
  moneyRange,
  perHour,
  presetOf,
  readDays,
  readWords,
  setupCost,
  setups,
  speechCost,
  speechProviders,
  takesKeys,
  talkPresets,
  type SpeechProvider,
} from "./providers";
import "./cloud.css";

const SAVE_LIMIT_MS = 45_000;

/** The save raced against 45 seconds: a backend that answers later is reported with the timer's sentence. */
export function saveKey(provider: string, key: string, limitMs = SAVE_LIMIT_MS): Promise<unknown> {
  let timer: number | undefined;
  const late = new Promise((_, reject) => {
    timer = window.setTimeout(() => reject("Saving took too long, so the key was not saved. Try again."), limitMs);
  });
  const saved = invoke("set_provider_api_key", { provider, key });
  return Promise.race([saved, late]).finally(() => window.clearTimeout(timer));
}

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

export function CloudPage({ store, shared }: PageContext) {
  const speechEngine = shared.speech.engine;
  const polishProvider = shared.polish.provider;
  const keys = shared.polish.keys;
  const onChange = () => store.reloadEngines();

  const [words, setWords] = useState(2000);
  const [days, setDays] = useState(22);
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState<string | null>(null);
  const [error, setError] = useState("");
  const [expanded, setExpanded] = useState<string | null>("groq");

  const save = async (provider: string) => {
    const key = (typed[provider] ?? "").trim();
    if (!key) return;
    setSaving(provider);
    setError("");
    try {
      await saveKey(provider, key);
      setTyped((held) => ({ ...held, [provider]: "" }));
      onChange();
    } catch (reason) {
      setError(String(reason));
    } finally {
      setSaving(null);
    }
  };
  const remove = async (provider: string) => {
    try {
      await invoke("set_provider_api_key", { provider, key: "" });
    } catch (reason) {
      setError(String(reason));
    }
    onChange();
  };

  const hours = audioHours(words, days);
  const speechCloud = speechProviders.find((p) => p.id === speechEngine);

  return (
    <section className="cloud-page">
      <PageHeader
        title="Cloud providers"
        sub={
          <>
            {productName} transcribes and cleans up on this {machineWord} by default, and that is what we recommend. If
            you would rather use a cloud provider for either, add your own key from Groq, OpenAI or Claude below (Claude
            cleans up text and runs the Assistant, never speech): it can be faster on an older computer. Cloud speech
            sends your recordings; cloud cleanup sends only the finished text. This page is for keys, setup and pricing.
            Choose which capability uses a provider on the <b>AI Models</b> page.
          </>
        }
      />

      <SectionCard title="Provider keys" className="cloud-keys">
        <p className="cloud-help">
          One key per provider. Save it below, then pick which capability uses it, speech-to-text, AI cleanup, or both,
          on the AI Models page.
        </p>
        {speechProviders.map((provider) => (
          <ProviderRow
            key={provider.id}
            provider={provider}
            keySaved={keys[provider.id] === true}
            usedFor={usedFor(provider.id, speechEngine, polishProvider)}
            open={expanded === provider.id}
            onToggle={() => setExpanded(expanded === provider.id ? null : provider.id)}
            typed={typed[provider.id] ?? ""}
            onType={(text) => setTyped((held) => ({ ...held, [provider.id]: text }))}
            saving={saving === provider.id}
            onSave={() => void save(provider.id)}
            onRemove={() => void remove(provider.id)}
          />
        ))}
        {error && (
          <div className="cloud-error" role="alert">
            {error}
          </div>
        )}
      </SectionCard>

      <div className="cloud-status">
        <SectionCard title="Speech-to-text">
          {speechCloud ? (
            <>
              <Badge tone="accent">Cloud</Badge>
              <p className="cloud-status-line">Transcription runs on {speechCloud.name} (cloud)</p>
              <p className="cloud-help">
                Every recording is uploaded to {speechCloud.name} and transcribed there. Your vocabulary list is sent
                along with it as spelling hints. History, notes and snippets stay on this {machineWord}. Pick a different
                engine anytime on the AI Models page.
              </p>
            </>
          ) : (
            <>
              <Badge>On this {machineWord}</Badge>
              <p className="cloud-status-line">Transcription runs on this {machineWord}</p>
              <p className="cloud-help">Nothing is uploaded. Add a key above, then choose it on the AI Models page.</p>
            </>
          )}
        </SectionCard>
        <SectionCard title="AI cleanup">
          {polishProvider ? (
            <>
              <Badge tone="accent">Cloud</Badge>
              <p className="cloud-status-line">Cleanup runs on {cleanupName(polishProvider)} (cloud)</p>
              <p className="cloud-help">
                Your <b>voice never leaves this {machineWord}</b>. Only the finished text is sent, along with your
                vocabulary list so it can fix spellings like names and technical terms. Pick a different option anytime
                on the AI Models page.
              </p>
            </>
          ) : (
            <>
              <Badge>On this {machineWord}</Badge>
              <p className="cloud-status-line">Cleanup runs on this {machineWord}</p>
              <p className="cloud-help">
                The on-device model fixes spoken corrections and names from your Vocabulary, and only runs when a
                dictation has something to fix. <b>Nothing is sent anywhere.</b> To use a cloud model instead, add a key
                above and choose it on the AI Models page: only the finished text would be sent, never your audio.
              </p>
            </>
          )}
        </SectionCard>
      </div>

      <SectionCard title="Compare whole setups">
        <p className="cloud-help">
          What each setup costs you, and whether your recordings leave this {machineWord}. Cost uses the words and days
          settings below.
        </p>
        <table className="cloud-table">
          <thead>
            <tr>
              <th>Setup</th>
              <th>Audio leaves device?</th>
              <th>Est. per month</th>
            </tr>
          </thead>
          <tbody>
            {setups.map((setup) => {
              const current = isCurrentSetup(setup, speechEngine, polishProvider);
              return (
                <tr
                  key={setup.id}
                  className={[current ? "current" : "", setup.id === "local-only" ? "recommended" : ""].join(" ").trim()}
                >
                  <td>
                    <div className="cloud-setup-label">
                      {setup.label} {current && <Badge tone="ok">Current</Badge>}
                    </div>
                    <div className="cloud-help">{setup.blurb}</div>
                  </td>
                  <td>{setup.audioLeaves ? "Yes" : "No"}</td>
                  <td>
                    <b>{money(setupCost(setup, words, days))}</b>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        <p className="cloud-foot">The words and days controls are shared with the table below.</p>
      </SectionCard>

      <SectionCard title="What it would cost you">
        <p className="cloud-help">
          These are estimates from how much you talk, not measured bills. Assumes about {WORDS_PER_MINUTE} spoken words a
          minute. Adjust if you speak faster or slower. You pay the provider directly; {productName} never takes a cut and
          never sees your key.
        </p>
        <div className="cloud-controls">
          <FormField label="How much you talk">
            <SegmentedControl
              label="How much you talk"
              options={[
                ...talkPresets.map((preset) => ({ id: preset.id, label: preset.label, title: preset.hint })),
                ...(presetOf(words) === "custom" ? [{ id: "custom", label: "custom", disabled: true }] : []),
              ]}
              value={presetOf(words)}
              onChange={(id) => {
                const preset = talkPresets.find((p) => p.id === id);
                if (preset) setWords(preset.words);
              }}
            />
          </FormField>
          <FormField label="Words a day">
            <TextInput
              type="number"
              min={0}
              step={100}
              aria-label="Words a day"
              value={String(words)}
              onChange={(e) => setWords(readWords(e.target.value))}
            />
          </FormField>
          <FormField label="Days a month">
            <TextInput
              type="number"
              min={1}
              max={31}
              aria-label="Days a month"
              value={String(days)}
              onChange={(e) => setDays(readDays(e.target.value))}
            />
          </FormField>
        </div>
        <p className="cloud-hours">
          That works out to <b>{hours.toFixed(1)} hours</b> of audio a month.
        </p>
        <table className="cloud-table cloud-prices">
          <thead>
            <tr>
              <th>Provider</th>
              <th>Model</th>
              <th>Per hour</th>
              <th>Est. per month</th>
              <th>Live typing</th>
              <th>Free allowance</th>
              <th>In {productName}</th>
            </tr>
          </thead>
          <tbody>
            <tr>
              <td>This {machineWord}</td>
              <td>Built-in engine</td>
              <td>$0.00</td>
              <td>$0.00</td>
              <td>Yes</td>
              <td>Unlimited</td>
              <td>
                <Badge>Default</Badge>
              </td>
            </tr>
            {speechProviders
              .filter((p) => p.speech)
              .map((provider) => {
                const cost = speechCost(provider, hours);
                return (
                  <tr key={provider.id} className={provider.id === speechEngine ? "current" : undefined}>
                    <td>{provider.name}</td>
                    <td>
                      <code>{provider.model}</code>
                    </td>
                    <td>{perHour(provider)}</td>
                    <td>{moneyRange(cost.low, cost.high)}</td>
                    <td>{provider.streaming ? "Yes" : "No, batch only"}</td>
                    <td>{provider.freeTier ?? "None"}</td>
                    <td>
                      <Badge tone={provider.available ? "ok" : "neutral"}>{availability(provider)}</Badge>
                    </td>
                  </tr>
                );
              })}
          </tbody>
        </table>
        <p className="cloud-foot">
          Prices checked 24 Aug 2026 from each provider's own pricing page. Providers change prices, so treat these as a
          guide, not a quote.
        </p>
      </SectionCard>
    </section>
  );
}

export function availability(provider: SpeechProvider): string {
  if (provider.available) return "Available";
  if (cleanupProviders.some((entry) => entry.id === provider.id)) return "Cleanup only";
  return "Coming soon";
}

function usedFor(id: string, speechEngine: string, polishProvider: string): string {
  const uses = [speechEngine === id ? "speech-to-text" : "", polishProvider === id ? "AI cleanup" : ""].filter(Boolean);
  return uses.join(" and ");
}

function ProviderRow({
  provider,
  keySaved,
  usedFor: uses,
  open,
  onToggle,
  typed,
  onType,
  saving,
  onSave,
  onRemove,
}: {
  provider: SpeechProvider;
  keySaved: boolean;
  usedFor: string;
  open: boolean;
  onToggle(): void;
  typed: string;
  onType(text: string): void;
  saving: boolean;
  onSave(): void;
  onRemove(): void;
}) {
  const keyed = takesKeys(provider);
  return (
    <ListRow
      className="cloud-provider"
      title={
        <>
          {provider.name}{" "}
          {keyed ? (
            keySaved ? (
              <Badge tone="ok">Key saved</Badge>
            ) : (
              <Badge>No key yet</Badge>
            )
          ) : (
            <Badge>Coming soon</Badge>
          )}
        </>
      }
      sub={provider.note}
      clampSub={!open}
      open={open}
      onClick={onToggle}
    >
      <div className="cloud-provider-body">
        <ol className="cloud-steps">
          {provider.steps.map((step) => (
            <li key={step}>{step}</li>
          ))}
        </ol>
        <Button size="sm" icon="external" onClick={() => void openUrl(provider.console)}>
          Open {hostOf(provider.console)}
        </Button>
        {keyed && (
          <>
            {keySaved && (
              <div className="cloud-saved">
                <Icon name="check" size={14} />
                <div>
                  <b>API key saved for {provider.name}</b>
                  <p>
                    Stored once in your {keychainWord}, never in {productName}’s settings file, and never shown again.
                    The same key works for every capability this provider offers.
                    {uses ? ` Currently used for ${uses}.` : ""}
                  </p>
                  <Button variant="quiet" size="sm" onClick={onRemove}>
                    Remove key
                  </Button>
                </div>
              </div>
            )}
            <FormField
              label="API key"
              help={
                keySaved
                  ? undefined
                  : `Your key is stored once in the ${keychainWord}, never in ${productName}'s settings file, and is never shown again once saved.`
              }
            >
              <div className="cloud-key-field">
                <TextInput
                  type="password"
                  mono
                  autoComplete="off"
                  aria-label={`${provider.name} API key`}
                  placeholder={keySaved ? "Paste a new key to replace it" : `${provider.keyPrefix}…`}
                  value={typed}
                  onChange={(e) => onType(e.target.value)}
                />
                <Button variant="primary" disabled={typed.trim() === ""} busy={saving} onClick={onSave}>
                  {keySaved ? "Replace key" : "Save key"}
                </Button>
              </div>
            </FormField>
          </>
        )}
      </div>
    </ListRow>
  );
}
