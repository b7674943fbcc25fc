// How this build is distributed: decides whether update checks and engine downloads are offered.
import { create } from "zustand";

import { getDistributionInfo } from "../lib/commands";
import { logger } from "../lib/logger";
import type { DistributionInfo } from "../lib/contract.generated";

interface DistributionState extends DistributionInfo {
  loaded: boolean;
  load: () => Promise<void>;
}

const START: DistributionInfo = {
  channel: "direct",
  updaterEnabled: true,
  checkUpdatesUiEnabled: true,
  visionEngineDownloadEnabled: true,
};

export const useDistributionStore = create<DistributionState>()((set) => ({
  ...START,
  loaded: false,
  load: async () => {
    try {
      const info = await getDistributionInfo();
      set({ ...info, loaded: true });
    } catch (error) {
      logger.warn("get_distribution_info failed, assuming direct build:", error);
      set({ ...START, loaded: true });
    }
  },
}));
