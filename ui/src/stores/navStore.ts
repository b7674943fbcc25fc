// Which view is shown; the choice survives restarts through local storage.
import { create } from "zustand";

export type NavKey = "home" | "analytics" | "settings";

export const NAV_STORAGE_KEY = "glimmerfold-active-nav";
const NAV_KEYS: readonly NavKey[] = ["home", "analytics", "settings"];

function storedNav(): NavKey {
  try {
    const value = localStorage.getItem(NAV_STORAGE_KEY);
    if (value && (NAV_KEYS as readonly string[]).includes(value)) return value as NavKey;
  } catch {
    // no storage: start at home
  }
  return "home";
}

interface NavState {
  activeNav: NavKey;
  settingsTab: string;
  onboardingOpen: boolean;
  setActiveNav: (nav: NavKey) => void;
  setSettingsTab: (tab: string) => void;
  openOnboarding: () => void;
  closeOnboarding: () => void;
}

export const useNavStore = create<NavState>()((set) => ({
  activeNav: storedNav(),
  settingsTab: "general",
  onboardingOpen: false,
  setActiveNav: (nav) => {
    try {
      localStorage.setItem(NAV_STORAGE_KEY, nav);
    } catch {
      // not remembered, still shown
    }
    set({ activeNav: nav });
  },
  setSettingsTab: (tab) => set({ settingsTab: tab }),
  openOnboarding: () => set({ onboardingOpen: true }),
  closeOnboarding: () => set({ onboardingOpen: false }),
}));


/** Reads the stored view again; for tests that change storage after the module loaded. */
export function initialNav(): NavKey {
  return storedNav();
}
