// The catalogue keys as a type (i18next.d.ts makes `t` take only these), and the one way to
// translate a key that is computed at run time.
import type { TFunction } from "i18next";

import english from "./locales/en.json";

/** A key of the catalogues. English holds every key; the catalogue test holds the others to it. */
export type MessageKey = keyof typeof english;

/** What follows `prefix` in the keys that start with it: `KeysBelow<"home.col.">` is "id" | "path" | … */
export type KeysBelow<Prefix extends string> = MessageKey extends infer Key
  ? Key extends `${Prefix}${infer Rest}`
    ? Rest
    : never
  : never;

/** Whether a text computed at run time names a catalogue key. */
export function isMessageKey(text: string): text is MessageKey {
  return Object.hasOwn(english, text);
}

export type RuntimeTranslate = (key: string, options?: Record<string, unknown>) => string;

/** `t` for keys computed at run time (a preset plan's name, a field of the format table, a
 *  table keyed by the back end's texts): a text that names no key comes back as it is, as
 *  i18next itself answers an unknown key. */
export function runtimeKeys(t: TFunction): RuntimeTranslate {
  return (key, options) => (isMessageKey(key) ? t(key, options ?? {}) : key);
}
