// The two theme records handed to the widget kit, and the CSS custom properties through which
// their colours reach the stylesheet.
import { theme as kitTheme, type ThemeConfig } from "antd";

import { isDarkTheme } from "./mode";

export { isDarkTheme, themeModeFor } from "./mode";

const FONT_FAMILY =
  "-apple-system, BlinkMacSystemFont, 'SF Pro Text', 'PingFang SC', 'Helvetica Neue', sans-serif";

const sharedToken = {
  fontFamily: FONT_FAMILY,
  fontSize: 14,
  lineHeight: 1.5715,
  fontWeightStrong: 600,
  borderRadius: 8,
  borderRadiusXS: 4,
  borderRadiusSM: 6,
  borderRadiusLG: 10,
  controlHeight: 32,
  padding: 16,
  paddingSM: 12,
  paddingLG: 24,
  margin: 16,
  marginSM: 12,
  marginLG: 24,
  motionDurationMid: "0.2s",
  motionEaseInOut: "ease",
};

function components(dark: boolean): ThemeConfig["components"] {
  const primary = dark ? "#0A84FF" : "#007AFF";
  const focusRing = dark ? "rgba(10, 132, 255, 0.22)" : "rgba(0, 122, 255, 0.12)";
  const field = dark ? { colorBgContainer: "rgba(255, 255, 255, 0.07)" } : {};
  return {
    Button: {
      borderRadius: 8,
      controlHeight: 32,
      fontWeight: 500,
      defaultShadow: "none",
      primaryShadow: "none",
      dangerShadow: "none",
    },
    Input: {
      borderRadius: 8,
      controlHeight: 32,
      activeShadow: `0 0 0 3px ${focusRing}`,
      ...field,
    },
    InputNumber: {
      borderRadius: 8,
      controlHeight: 32,
      activeShadow: `0 0 0 3px ${focusRing}`,
      ...field,
    },
    Select: { borderRadius: 8, controlHeight: 32, ...field },
    Menu: {
      activeBarBorderWidth: 0,
      activeBarHeight: 0,
      itemBg: "transparent",
      itemHeight: 36,
      itemBorderRadius: 8,
      itemMarginInline: 8,
      itemMarginBlock: 2,
      itemSelectedBg: dark ? "rgba(10, 132, 255, 0.18)" : "rgba(0, 122, 255, 0.10)",
      itemSelectedColor: dark ? "#409cff" : primary,
    },
    Card: { borderRadiusLG: 10 },
    Modal: {
      borderRadiusLG: 12,
      titleFontSize: 15,
      paddingContentHorizontalLG: 24,
      ...(dark ? { contentBg: "#1c1c1e", headerBg: "#1c1c1e" } : {}),
    },
    Alert: { borderRadiusLG: 8 },
    Table: {
      headerBg: dark ? "#1c1c1e" : "#ffffff",
      headerColor: dark ? "rgba(255, 255, 255, 0.45)" : "rgba(0, 0, 0, 0.45)",
      cellPaddingBlockSM: 10,
      cellPaddingInlineSM: 12,
    },
    Segmented: {
      borderRadius: 10,
      borderRadiusSM: 8,
      itemSelectedBg: dark ? "#2e2e30" : "#ffffff",
    },
    ...(dark
      ? {
          Slider: {
            trackBg: "#4ade80",
            trackHoverBg: "#6ee7a0",
            handleColor: "#4ade80",
            handleActiveColor: "#6ee7a0",
            railBg: "rgba(255, 255, 255, 0.14)",
            railHoverBg: "rgba(255, 255, 255, 0.2)",
          },
          Pagination: { itemActiveBg: "#0A84FF", itemActiveColor: "#ffffff" },
        }
      : {}),
  };
}

export const sereneTheme: ThemeConfig = {
  algorithm: kitTheme.defaultAlgorithm,
  token: {
    ...sharedToken,
    colorPrimary: "#007AFF",
    colorInfo: "#007AFF",
    colorSuccess: "#34c759",
    colorWarning: "#ff9500",
    colorError: "#ff3b30",
    colorTextBase: "#1d1d1f",
    colorBgBase: "#ffffff",
    colorBgLayout: "#ffffff",
    colorBgContainer: "#ffffff",
    colorBgElevated: "#ffffff",
    colorPrimaryBg: "rgba(0, 122, 255, 0.10)",
    colorPrimaryBgHover: "rgba(0, 122, 255, 0.16)",
    colorText: "rgba(0, 0, 0, 0.85)",
    colorTextSecondary: "rgba(0, 0, 0, 0.56)",
    colorTextTertiary: "rgba(0, 0, 0, 0.38)",
    colorTextQuaternary: "rgba(0, 0, 0, 0.24)",
    // Placeholders read at 4.5 : 1 on a field (the kit would take the quaternary colour).
    colorTextPlaceholder: "rgba(0, 0, 0, 0.56)",
    colorBorder: "rgba(0, 0, 0, 0.10)",
    colorBorderSecondary: "rgba(0, 0, 0, 0.06)",
    colorSplit: "rgba(0, 0, 0, 0.06)",
    colorErrorBg: "rgba(255, 59, 48, 0.10)",
    colorErrorBorder: "rgba(255, 59, 48, 0.30)",
  },
  components: components(false),
};

type Algorithm = Extract<NonNullable<ThemeConfig["algorithm"]>, (...args: never[]) => unknown>;

/**
 * The kit's dark derivation also shades the main colours themselves (the primary colour to
 * #0c73dc, the error colour to #dc3e34); the theme's own colours stay as they are.
 */
const keepMainColours: Algorithm = (seed, derived) => {
  const { colorPrimary, colorInfo, colorSuccess, colorWarning, colorError } = seed;
  return {
    ...(derived ?? kitTheme.darkAlgorithm(seed)),
    colorPrimary,
    colorPrimaryText: colorPrimary,
    colorLink: colorPrimary,
    colorInfo,
    colorInfoText: colorInfo,
    colorSuccess,
    colorSuccessText: colorSuccess,
    colorWarning,
    colorWarningText: colorWarning,
    colorError,
    colorErrorText: colorError,
  };
};

export const darkTheme: ThemeConfig = {
  algorithm: [kitTheme.darkAlgorithm, keepMainColours],
  token: {
    ...sharedToken,
    colorPrimary: "#0A84FF",
    colorInfo: "#0A84FF",
    colorSuccess: "#4ade80",
    colorWarning: "#ff9f0a",
    colorError: "#ff453a",
    colorTextBase: "rgba(255, 255, 255, 0.88)",
    colorBgBase: "#0f0f10",
    colorBgLayout: "#0f0f10",
    colorBgContainer: "#1c1c1e",
    colorBgElevated: "#262628",
    colorPrimaryBg: "rgba(10, 132, 255, 0.16)",
    colorPrimaryBgHover: "rgba(10, 132, 255, 0.24)",
    colorText: "rgba(255, 255, 255, 0.88)",
    colorTextSecondary: "rgba(255, 255, 255, 0.55)",
    colorTextTertiary: "rgba(255, 255, 255, 0.38)",
    colorTextQuaternary: "rgba(255, 255, 255, 0.22)",
    colorTextPlaceholder: "rgba(255, 255, 255, 0.55)",
    colorBorder: "rgba(255, 255, 255, 0.12)",
    colorBorderSecondary: "rgba(255, 255, 255, 0.08)",
    colorSplit: "rgba(255, 255, 255, 0.08)",
    colorErrorBg: "rgba(255, 69, 58, 0.14)",
    colorErrorBorder: "rgba(255, 69, 58, 0.35)",
  },
  components: components(true),
};

/** "dark" gives the dark record; any other name the light one. */
export function themeConfigFor(theme: string | undefined): ThemeConfig {
  return isDarkTheme(theme) ? darkTheme : sereneTheme;
}

type Token = NonNullable<ThemeConfig["token"]>;

// property, the theme's token, fallback on a dark background, fallback on a light one
const CSS_VARIABLES: [string, keyof Token | null, string, string][] = [
  ["--kit-color-primary", "colorPrimary", "#1677ff", "#1677ff"],
  ["--kit-color-primary-bg", "colorPrimaryBg", "#111b26", "#e6f4ff"],
  ["--kit-color-primary-bg-hover", "colorPrimaryBgHover", "#15417e", "#bae0ff"],
  ["--kit-color-bg-container", "colorBgContainer", "#141414", "#ffffff"],
  ["--kit-color-bg-layout", "colorBgLayout", "#000000", "#f5f5f5"],
  ["--kit-color-bg-elevated", "colorBgElevated", "#1f1f1f", "#fafafa"],
  ["--kit-color-text", "colorText", "rgba(255,255,255,0.85)", "rgba(0,0,0,0.88)"],
  ["--kit-color-text-secondary", "colorTextSecondary", "rgba(255,255,255,0.65)", "rgba(0,0,0,0.65)"],
  ["--kit-color-text-tertiary", "colorTextTertiary", "rgba(255,255,255,0.45)", "rgba(0,0,0,0.45)"],
  ["--kit-color-border", "colorBorder", "#434343", "#d9d9d9"],
  ["--kit-color-border-secondary", "colorBorderSecondary", "#303030", "#f0f0f0"],
  ["--kit-color-fill", "colorFill", "rgba(255,255,255,0.04)", "rgba(0,0,0,0.04)"],
  [
    "--kit-color-fill-secondary",
    "colorFillSecondary",
    "rgba(255,255,255,0.08)",
    "rgba(0,0,0,0.08)",
  ],
  ["--kit-color-success", "colorSuccess", "#52c41a", "#52c41a"],
  ["--kit-color-warning", "colorWarning", "#faad14", "#faad14"],
  ["--kit-color-error", "colorError", "#ff4d4f", "#ff4d4f"],
  ["--kit-color-info", "colorInfo", "#1677ff", "#1677ff"],
  ["--kit-color-error-bg", "colorErrorBg", "#2c1618", "#fff2f0"],
  ["--kit-color-error-border", "colorErrorBorder", "#4a2a2a", "#ffccc7"],
];

const DARK_BACKGROUNDS = new Set(["#0f0f10", "#1d1d1f", "#141414", "#000000"]);

/** The theme's colours as custom properties; what a theme leaves out falls back. */
export function themeCssVariables(config: ThemeConfig): [property: string, value: string][] {
  const token = (config.token ?? {}) as Record<string, unknown>;
  const dark = DARK_BACKGROUNDS.has(String(token.colorBgBase ?? "").toLowerCase());
  return CSS_VARIABLES.map(([property, key, darkFallback, lightFallback]) => {
    const value = key ? token[key] : undefined;
    return [property, typeof value === "string" ? value : dark ? darkFallback : lightFallback];
  });
}

/** The theme's colours as custom properties on the body. */
export function applyThemeCssVariables(config: ThemeConfig, target: HTMLElement = document.body) {
  for (const [property, value] of themeCssVariables(config)) target.style.setProperty(property, value);
}
