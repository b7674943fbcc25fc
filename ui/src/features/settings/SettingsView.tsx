// The settings view the shell mounts: the settings screen with its three tabs.
export { SettingsPanel as SettingsView } from "./SettingsPanel";
