// Files and folders dropped on the window: the shell reports the paths, the back end walks the
// folders, and the list takes the supported files.
import { useEffect, useState } from "react";

import { expandDropPaths, listenEvent, logger, setActiveNav } from "./backend";
import { fileListStore } from "./fileListStore";

export function useFileDrop(onIgnored: (count: number) => void, onEnter?: () => unknown): boolean {
  const [dragOver, setDragOver] = useState(false);
  useEffect(() => {
    let unsubscribe: (() => void)[] = [];
    try {
      unsubscribe = [
        listenEvent("shell:drag-enter", () => {
          setDragOver(true);
          onEnter?.();
        }),
        listenEvent("shell:drag-over", () => setDragOver(true)),
        listenEvent("shell:drag-leave", () => setDragOver(false)),
        listenEvent("shell:drag-drop", (payload) => {
          setDragOver(false);
          const paths = payload?.paths ?? [];
          if (paths.length === 0) return;
          expandDropPaths(paths).then(
            (expanded) => {
              if (expanded.files.length === 0) return;
              const { added, ignored } = fileListStore.getState().importPaths(expanded.files, expanded.directories);
              if (added > 0) setActiveNav("home");
              if (ignored > 0) onIgnored(ignored);
            },
            (error: unknown) => logger.warn("expand_drop_paths failed:", error),
          );
        }),
      ];
    } catch (error) {
      logger.error("onDragDropEvent listen failed:", error);
    }
    return () => unsubscribe.forEach((u) => u());
  }, [onIgnored, onEnter]);
  return dragOver;
}
