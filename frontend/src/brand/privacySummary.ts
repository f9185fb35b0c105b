// The privacy summary lives in privacy/; this name stays for the screens that read it from here.
export { assistantCloudProvider, privacySummary, type PrivacySummary } from "../privacy/privacySummary";
