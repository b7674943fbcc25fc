// Placeholder until the first-run guide is built: the shell renders it over the frame when the
// guide is due or asked for.
export function Onboarding() {
  return null;
}
