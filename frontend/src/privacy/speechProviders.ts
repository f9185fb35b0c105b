// The cloud providers by id, name and whether they can transcribe speech today: a view of the one provider
// catalogue (cloud/providers), kept under this name for the screens that only need those three facts.
export { speechProviders, type SpeechProvider } from "../cloud/providers";
