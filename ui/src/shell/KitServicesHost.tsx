// The holder of the widget kit's message, dialog and notification services (shell/kitServices).
import { App as KitApp } from "antd";
import { useEffect } from "react";

import { bindKitServices } from "./kitServices";

function Bind() {
  const services = KitApp.useApp();
  useEffect(() => {
    bindKitServices(services);
    return () => bindKitServices(null);
  }, [services]);
  return null;
}

export function KitServicesHost() {
  return (
    <KitApp component={false}>
      <Bind />
    </KitApp>
  );
}
