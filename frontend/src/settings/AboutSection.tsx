// Settings → About: permissions with their fixes, what the PC needs, the legal rows, the open-source notices and
// the recommended-settings card and the diagnostics report.
// While this section is open the frame asks for the permissions every 2 s, so a grant made in System Settings
// shows by itself.
import { useState } from "react";
import { Badge, Button, SectionCard, SettingRow } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { OpenSourceNotices } from "../notices/OpenSourceNotices";
import { productName } from "../platform";
import { localeDate, wallDate } from "../state/clock";
import type { AgreementRecord } from "../state/gates";
import { openUrl } from "../state/shellOperations";
import { microphoneRow, permissionFacts } from "../state/sharedStore";
import { invoke } from "../transport";
import { DiagnosticsCard } from "./DiagnosticsCard";
import { RecommendedSettingsCard } from "./RecommendedSettingsCard";

const REQUIREMENTS: readonly [string, string][] = [
  ["System", "Linux with X11"],
  ["Processor", "64-bit with AVX2 · Intel or AMD, 2015+"],
  ["Memory", "8 GB min · 16 GB recommended"],
  ["Free disk", "1 GB · 4 GB with AI cleanup"],
];

export function AboutSection({ store, shared, agreement }: PageContext) {
  const [noticesOpen, setNoticesOpen] = useState(false);
  const record = shared.permissions;
  const facts = permissionFacts(record);
  const micRow = microphoneRow(facts.micGranted, record ? shared.inputDevices : null);
  const reload = () => void store.loadPermissions();
  const requestMicrophone = () => {
    invoke("request_microphone").then(reload, () => {});
  };
  return (
    <>
      <SectionCard
        title="Permissions"
        actions={
          <Button size="sm" variant="quiet" icon="refresh" onClick={reload}>
            Check again
          </Button>
        }
      >
        <SettingRow
          label="Microphone"
          sub={`Currently: ${record ? record.microphone : "checking…"}`}
          control={
            micRow === "missing" ? (
              <Badge tone="warn">No microphone found</Badge>
            ) : micRow === "granted" ? (
              <Badge tone="ok">Granted</Badge>
            ) : (
              <Button variant="primary" onClick={requestMicrophone}>
                Allow
              </Button>
            )
          }
        />
        {facts.axApplies && (
          <SettingRow
            label="Accessibility"
            sub={
              facts.axGranted
                ? "Currently: granted"
                : "Currently: not granted. Typing into other apps needs an X11 session: log in to one and open Voxmere again."
            }
            control={facts.axGranted ? <Badge tone="ok">Granted</Badge> : <Badge>Not granted</Badge>}
          />
        )}
      </SectionCard>
      <SectionCard title="Requirements">
        {REQUIREMENTS.map(([label, value]) => (
          <SettingRow
            key={label}
            className="settings-spec-row"
            label={label}
            control={<span className="settings-spec">{value}</span>}
          />
        ))}
      </SectionCard>
      <SectionCard title="Legal">
        <SettingRow
          label="License Agreement"
          sub={agreementSub(agreement)}
          control={
            <Button
              size="sm"
              icon="external"
              disabled={!agreement}
              onClick={() => agreement?.eulaUrl && void openUrl(agreement.eulaUrl)}
            >
              Read
            </Button>
          }
        />
        <SettingRow
          label="Open-source licenses"
          sub={`${productName} is built on open-source work. Every component, with its license.`}
          control={
            <Button size="sm" onClick={() => setNoticesOpen(true)}>
              View
            </Button>
          }
        />
      </SectionCard>
      <RecommendedSettingsCard onRestored={() => store.afterRestore()} />
      <DiagnosticsCard />
      {noticesOpen && <OpenSourceNotices onClose={() => setNoticesOpen(false)} />}
    </>
  );
}

/** The licence row's sub-text: the version, and the day it was accepted when that is known. */
export function agreementSub(record: AgreementRecord | null, locale?: string): string {
  if (!record) return "Version ….";
  const day = record.accepted ? acceptedDay(record.acceptedAt, locale) : null;
  return day ? `Version ${record.version}, accepted on ${day}.` : `Version ${record.version}.`;
}

function acceptedDay(stamp: unknown, locale?: string): string | null {
  if (stamp === null || stamp === undefined || stamp === "") return null;
  // Stamps come as seconds since 1970 or as a date text.
  const date = typeof stamp === "number" ? new Date(stamp < 1e12 ? stamp * 1000 : stamp) : new Date(String(stamp));
  if (Number.isNaN(date.getTime())) return null;
  return localeDate(wallDate(date), { day: "numeric", month: "short", year: "numeric" }, locale);
}
