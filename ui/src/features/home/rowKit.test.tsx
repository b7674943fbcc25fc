// @vitest-environment jsdom
import { render } from "@testing-library/react";
import { Button, ConfigProvider, Tag, theme } from "antd";
import { expect, test } from "vitest";

import { ActionButton } from "./ActionButton";
import { RowKitProvider, RowTag } from "./rowKit";

const classes = (el: Element | null) => new Set((el?.getAttribute("class") ?? "").split(/\s+/).filter(Boolean));

// The plain elements must look as the kit's own: the same classes, whichever theme is set.
test.each([
  ["light", theme.defaultAlgorithm],
  ["dark", theme.darkAlgorithm],
])("a row's button and tag carry the kit's own classes (%s)", (_, algorithm) => {
  const { container } = render(
    <ConfigProvider theme={{ algorithm }}>
      <div data-kit>
        <Button type="text" size="small" aria-label="Open" icon={<i />} />
        <Tag className="ext-tag">JPG</Tag>
      </div>
      <div data-row>
        <RowKitProvider>
          <ActionButton title="Open" icon={<i />} onClick={() => {}} />
          <RowTag className="ext-tag">JPG</RowTag>
        </RowKitProvider>
      </div>
    </ConfigProvider>,
  );
  const [kitButton, rowButton] = container.querySelectorAll("button");
  expect(classes(rowButton)).toEqual(classes(kitButton));
  expect(classes(rowButton.firstElementChild)).toEqual(classes(kitButton.firstElementChild));
  expect(rowButton.getAttribute("aria-label")).toBe("Open");
  const [kitTag, rowTag] = container.querySelectorAll(".ext-tag");
  expect(classes(rowTag)).toEqual(classes(kitTag));
});
