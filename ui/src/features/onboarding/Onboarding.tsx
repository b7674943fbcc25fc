// The first-run guide the shell renders over the frame while it is due or asked for.
export { OnboardingOverlay as Onboarding } from "./OnboardingOverlay";
