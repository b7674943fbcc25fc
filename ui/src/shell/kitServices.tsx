// The widget kit's message, dialog and notification services for the whole interface, as its
// App.useApp() gives them. Their code (the dialog's with it) is no part of the first screen: the
// holder that owns them is fetched once the first frame is painted, and a call made before it
// is there is made once it is. Components read them with App.useApp() or, in the first screen,
// useKitApp(), which does not pull the kit's App component in.
import AppContext, { type useAppProps } from "antd/es/app/context";
import { lazy, Suspense, useContext, type ReactNode } from "react";

import { useAfterFirstFrame } from "./firstPaint";

type Services = useAppProps;
type Call = (services: Services) => unknown;

let bound: Services | null = null;
let waiting: Call[] = [];

/** Called by the holder once its services exist (null when it goes away). */
export function bindKitServices(services: Services | null): void {
  bound = services;
  if (!services) return;
  const calls = waiting;
  waiting = [];
  calls.forEach((call) => call(services));
}

// Each method of a service forwards to the bound one, or waits for it (and then returns nothing).
function forwarded<K extends keyof Services>(kind: K): Services[K] {
  return new Proxy({} as Services[K], {
    get: (_target, method) =>
      (...args: unknown[]) => {
        const call: Call = (services) =>
          (services[kind] as unknown as Record<PropertyKey, (...a: unknown[]) => unknown>)[method](
            ...args,
          );
        if (bound) return call(bound);
        waiting.push(call);
        return undefined;
      },
  });
}

export const kitServices: Services = {
  message: forwarded("message"),
  notification: forwarded("notification"),
  modal: forwarded("modal"),
};

const KitServicesHost = lazy(() =>
  import("./KitServicesHost").then((m) => ({ default: m.KitServicesHost })),
);

/** Inside the kit's ConfigProvider, so that what the services show takes its theme and locale. */
export function KitServices({ children }: { children: ReactNode }) {
  const late = useAfterFirstFrame();
  return (
    <AppContext.Provider value={kitServices}>
      {children}
      {late && (
        <Suspense fallback={null}>
          <KitServicesHost />
        </Suspense>
      )}
    </AppContext.Provider>
  );
}

/** The kit's services, as App.useApp() gives them. */
export const useKitApp = (): Services => useContext(AppContext);
