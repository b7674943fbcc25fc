// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import { App as KitApp } from "antd";
import { useEffect } from "react";
import { expect, test, vi } from "vitest";

import "../i18n";
import { toast } from "../lib/toast";
import { bindKitServices, kitServices, useKitApp } from "./kitServices";
import { ThemedRoot } from "./ThemedRoot";

test("a call made before the kit's services are there is made once they are, later ones at once", () => {
  const info = vi.fn(() => "shown");
  kitServices.message.info("early");
  expect(info).not.toHaveBeenCalled();
  bindKitServices({ message: { info } } as unknown as ReturnType<typeof KitApp.useApp>);
  expect(info).toHaveBeenCalledWith("early");
  expect(kitServices.message.info("late")).toBe("shown");
  expect(info).toHaveBeenLastCalledWith("late");
  bindKitServices(null);
});

function Greets() {
  const { message } = useKitApp();
  useEffect(() => void message.success("from the first screen"), [message]);
  return null;
}

test("toasts asked for while the first screen is drawn show once the kit's holder is fetched", async () => {
  render(
    <ThemedRoot>
      <Greets />
    </ThemedRoot>,
  );
  toast.warning("from a store");
  expect(await screen.findByText("from the first screen", {}, { timeout: 20_000 })).toBeInTheDocument();
  expect(await screen.findByText("from a store")).toBeInTheDocument();
});
