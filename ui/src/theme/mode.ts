// Which theme names count as dark. Only "dark" does; any other name is the light "serene".
export type ThemeMode = "dark" | "light";

export const isDarkTheme = (theme: string | undefined): boolean => theme === "dark";

export const themeModeFor = (theme: string | undefined): ThemeMode =>
  isDarkTheme(theme) ? "dark" : "light";
