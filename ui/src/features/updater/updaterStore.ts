// What the update flow knows: the last check's update and the running download.
import { create } from "zustand";

import type { UpdateMetadata } from "../../lib/shell";

interface UpdaterState {
  availableUpdate: boolean;
  manifest: UpdateMetadata | null;
  checked: boolean;
  checking: boolean;
  updating: boolean;
  progress: number | null;
  setAvailableUpdate: (v: boolean) => void;
  setManifest: (v: UpdateMetadata | null) => void;
  setChecked: (v: boolean) => void;
  setChecking: (v: boolean) => void;
  setUpdating: (v: boolean) => void;
  setProgress: (v: number | null) => void;
  resetDownload: () => void;
}

export const useUpdaterStore = create<UpdaterState>()((set) => ({
  availableUpdate: false,
  manifest: null,
  checked: false,
  checking: false,
  updating: false,
  progress: null,
  setAvailableUpdate: (availableUpdate) => set({ availableUpdate }),
  setManifest: (manifest) => set({ manifest }),
  setChecked: (checked) => set({ checked }),
  setChecking: (checking) => set({ checking }),
  setUpdating: (updating) => set({ updating }),
  setProgress: (progress) => set({ progress }),
  resetDownload: () => set({ updating: false, progress: null }),
}));
