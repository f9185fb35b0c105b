// Which speech engines and clean-up providers are cloud services, their display names (from the one provider
// catalogue), and the texts of the Offline Lock dialogs that guard them.
import { speechProviders } from "../privacy/speechProviders";

const BUILT_IN_ENGINES = new Set(["whisper", "apple", "auto"]);

export function isCloudSpeechEngine(engine: string): boolean {
  return !BUILT_IN_ENGINES.has(engine);
}

export function isCloudPolishProvider(provider: string): boolean {
  return provider.trim() !== "";
}

export function providerName(id: string): string {
  return speechProviders.find((entry) => entry.id === id)?.name ?? id;
}

/** What turning the lock on moves back to this computer, named after every cloud service the settings still use. */
export function movedToLocal(cloudInUse: string): string {
  const speech = cloudInUse.includes("cloud speech");
  const cleanup = cloudInUse.includes("cloud cleanup");
  if (speech && cleanup) return "dictation and cleanup";
  if (cleanup) return "cleanup";
  return "dictation";
}

export function turnOnLockText(cloudInUse: string, machine: string): string {
  return (
    `You have ${cloudInUse} selected, and Offline Lock stops the app connecting to anything. ` +
    `Turning it on moves ${movedToLocal(cloudInUse)} to the model on this ${machine}. ` +
    "Your API key stays saved, so you can switch back whenever you turn the lock off."
  );
}

export function cloudGuardText(name: string): string {
  return `${name} is a cloud service, and Offline Lock stops this app connecting to anything. Switching to it turns Offline Lock off.`;
}
