// The row's buttons and tag are plain elements with the widget kit's classes: a page of rows
// holds about sixty of them, and the kit's own components cost most of a page change to draw.
// The classes (and the styles behind them) are worked out once, by the table.
import { ConfigProvider } from "antd";
import useButtonStyle from "antd/es/button/style";
import useTagStyle from "antd/es/tag/style";
import { createContext, type ReactNode, useContext, useMemo } from "react";

export interface RowKit {
  /** A small text button holding an icon alone, as the kit's `Button type="text" size="small"`. */
  iconButton: string;
  buttonIcon: string;
  /** The kit's default `Tag`. */
  tag: string;
}

const RowKitContext = createContext<RowKit | null>(null);

export function useRowKitClasses(): RowKit {
  const { getPrefixCls } = useContext(ConfigProvider.ConfigContext);
  const btn = getPrefixCls("btn");
  const tag = getPrefixCls("tag");
  const [buttonHash, buttonVars] = useButtonStyle(btn);
  const [tagHash, tagVars] = useTagStyle(tag);
  return useMemo(
    () => ({
      iconButton: [btn, buttonHash, buttonVars, `${btn}-text`, `${btn}-color-default`, `${btn}-variant-text`, `${btn}-sm`, `${btn}-icon-only`].join(" "),
      buttonIcon: `${btn}-icon`,
      tag: [tag, `${tag}-filled`, tagHash, tagVars].join(" "),
    }),
    [btn, buttonHash, buttonVars, tag, tagHash, tagVars],
  );
}

export function RowKitProvider({ children }: { children: ReactNode }) {
  return <RowKitContext.Provider value={useRowKitClasses()}>{children}</RowKitContext.Provider>;
}

export function useRowKit(): RowKit {
  const kit = useContext(RowKitContext);
  if (!kit) throw new Error("a row's kit classes are given by its table (RowKitProvider)");
  return kit;
}

export function RowTag({ className, children }: { className?: string; children: ReactNode }) {
  const { tag } = useRowKit();
  return <span className={className ? `${tag} ${className}` : tag}>{children}</span>;
}
