// The first-run screens: the assistant's name, what fills the person's days, and a few words about them and how
// they like to work. Only what was changed is saved; then the first run is marked done.
import { useEffect, useState } from "react";
import { Button, PageHeader } from "../kit";
import { plainSentence } from "../tasks/plainSentence";
import { invoke } from "../transport";

export interface Profile {
  name: string;
  picture: string;
  pictureData: string | null;
  role: string | null;
  about: string;
  howIWork: string;
  firstRunDone: boolean;
  personName: string | null;
  roles: { id: string; label: string }[];
  limits: { name: number; about: number; howIWork: number };
}

type Fields = Pick<Profile, "name" | "role" | "about" | "howIWork">;

/** The fields that differ from the stored profile. */
export function changedFields(profile: Profile, fields: Fields): Partial<Fields> {
  const patch: Partial<Fields> = {};
  for (const key of ["name", "role", "about", "howIWork"] as const)
    if ((fields[key] ?? null) !== (profile[key] ?? null)) (patch as Record<string, unknown>)[key] = fields[key];
  return patch;
}

/** What the assistant does and where it runs: on this computer, or with the cloud provider chosen. */
export function meetLine(provider: string | null): string {
  const where = provider === null ? "on this computer" : `in the cloud through ${provider}`;
  return `It answers questions, plans your day and writes for you, ${where}.`;
}

function useCloudProvider(): string | null {
  const [provider, setProvider] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke<{ engineKind?: string; provider?: string | null }>("assistant_status").then(
      (status) => live && setProvider(status.engineKind === "cloud" ? status.provider || "a cloud provider" : null),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return provider;
}

export function FirstRun({ profile, onDone }: { profile: Profile; onDone(profile: Profile): void }) {
  const [step, setStep] = useState(0);
  const provider = useCloudProvider();
  const [fields, setFields] = useState<Fields>({ name: profile.name, role: profile.role, about: profile.about, howIWork: profile.howIWork });
  const [problem, setProblem] = useState<string | null>(null);
  const set = (change: Partial<Fields>) => setFields((f) => ({ ...f, ...change }));

  const finish = async () => {
    setProblem(null);
    try {
      const patch = changedFields(profile, fields);
      if (Object.keys(patch).length > 0) await invoke("profile_set", { patch });
      onDone(await invoke<Profile>("assistant_first_run_done"));
    } catch (reason) {
      setProblem(plainSentence(reason, "That could not be saved. Try again."));
    }
  };

  return (
    <section className="as-first-run" aria-label="Meet your assistant">
      <PageHeader title={step === 0 ? "Meet your assistant" : "A little about you"} />
      {step === 0 ? (
        <>
          <p>{meetLine(provider)}</p>
          <label className="as-field">
            Its name
            <input value={fields.name} maxLength={profile.limits.name} onChange={(e) => set({ name: e.target.value })} />
          </label>
          <fieldset className="as-field">
            <legend>What fills your days?</legend>
            {profile.roles.map((role) => (
              <label key={role.id}>
                <input type="radio" name="role" checked={fields.role === role.id} onChange={() => set({ role: role.id })} />
                {role.label}
              </label>
            ))}
          </fieldset>
          <Button variant="primary" onClick={() => setStep(1)}>
            Next
          </Button>
        </>
      ) : (
        <>
          <label className="as-field">
            About you
            <textarea value={fields.about} maxLength={profile.limits.about} rows={3} onChange={(e) => set({ about: e.target.value })} />
          </label>
          <label className="as-field">
            How you like to work
            <input value={fields.howIWork} maxLength={profile.limits.howIWork} onChange={(e) => set({ howIWork: e.target.value })} />
          </label>
          <div className="as-action-row">
            <Button variant="quiet" onClick={() => setStep(0)}>
              Back
            </Button>
            <Button variant="primary" onClick={() => void finish()}>
              Start chatting
            </Button>
          </div>
        </>
      )}
      {problem && <div className="as-problem">{problem}</div>}
    </section>
  );
}
