// Keyboard shortcuts of the whole window. Ctrl and Cmd both count, in both looks.
import { guideExpectedStore } from "../features/onboarding/guideStart";
import i18n, { changeLanguage } from "../i18n";
import { toast } from "../lib/toast";
import { useNavStore, type NavKey } from "../stores/navStore";
import { useSettingsStore } from "../stores/settingsStore";
import { togglePlatformLook } from "./platformLook";

const VIEW_KEYS: Record<string, NavKey> = { ",": "settings", "1": "home", "2": "analytics" };

function onboardingBlocks(): boolean {
  const { onboardingOpen } = useNavStore.getState();
  const { loaded, config } = useSettingsStore.getState();
  // Before the settings are read, the guide shows when it is expected.
  if (!loaded) return guideExpectedStore.getState().expected;
  return onboardingOpen || config?.onboarding_completed === false;
}

function typingIn(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable ||
    ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName) ||
    target.closest("[contenteditable='true']") !== null
  );
}

/** "zh…" becomes English, anything else Simplified Chinese; saved and announced. */
export async function toggleLanguage(): Promise<void> {
  const current = i18n.language ?? "en";
  const next = current.startsWith("zh") ? "en" : "zh-CN";
  await changeLanguage(next);
  // A failed save is shown by the settings store.
  useSettingsStore
    .getState()
    .update({ language: next })
    .catch(() => undefined);
  toast.info(next === "en" ? "Switched to English" : "Switched to Chinese");
}

export function handleShortcut(event: KeyboardEvent): void {
  if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
  const view = VIEW_KEYS[event.key];
  if (view) {
    if (onboardingBlocks()) return;
    event.preventDefault();
    useNavStore.getState().setActiveNav(view);
    return;
  }
  if (event.code === "KeyL" && !event.repeat && !typingIn(event.target)) {
    event.preventDefault();
    void toggleLanguage();
    return;
  }
  if (event.code === "KeyK" && !event.repeat) {
    event.preventDefault();
    togglePlatformLook();
  }
}

export function listenShortcuts(target: Window = window): () => void {
  target.addEventListener("keydown", handleShortcut);
  return () => target.removeEventListener("keydown", handleShortcut);
}
