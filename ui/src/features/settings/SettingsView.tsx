// The settings view the shell mounts. Its screen is built the first time the view is shown and
// then stays, so that the start of the interface does not wait for a screen nobody looks at.
import { useState } from "react";

import { useNavStore } from "../../stores/navStore";
import { SettingsPanel } from "./SettingsPanel";

export function SettingsView() {
  const active = useNavStore((s) => s.activeNav === "settings");
  const [built, setBuilt] = useState(active);
  if (active && !built) setBuilt(true);
  return built ? <SettingsPanel /> : null;
}
