// A small drawing of a window in the light or the dark colours, shown on the theme cards.
const COLOURS = {
  light: { face: "#ffffff", bar: "#f0f0f2", block: "#e8e8ed" },
  dark: { face: "#1c1c1e", bar: "#2c2c2e", block: "#3a3a3c" },
} as const;

export function ThemePreview({ dark }: { dark: boolean }) {
  const c = dark ? COLOURS.dark : COLOURS.light;
  return (
    <svg
      className="theme-preview"
      viewBox="0 0 216 110"
      preserveAspectRatio="none"
      aria-hidden="true"
      data-theme={dark ? "dark" : "light"}
    >
      <rect x="0" y="0" width="216" height="110" rx="8" fill={c.face} />
      {/* the title bar: rounded on top, square where it meets the face */}
      <path d="M8 0 H208 A8 8 0 0 1 216 8 V16 H0 V8 A8 8 0 0 1 8 0 Z" fill={c.bar} />
      <circle cx="10" cy="8" r="2.5" fill="#ff5f57" />
      <circle cx="18" cy="8" r="2.5" fill="#febc2e" />
      <circle cx="26" cy="8" r="2.5" fill="#28c840" />
      <rect x="10" y="26" width="34" height="74" rx="4" fill={c.block} />
      <rect x="52" y="26" width="154" height="34" rx="4" fill={c.block} />
      <rect x="52" y="66" width="154" height="34" rx="4" fill={c.block} />
    </svg>
  );
}
