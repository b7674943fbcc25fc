// Every catalogue at once, read from locales/<tag>.json, for the checks that compare them with
// one another. The interface itself never imports this module: it fetches one language at a
// time (index.ts).
import type { Catalogue } from "./index";
import { LANGUAGE_TAGS, type LanguageTag } from "./languages";

const catalogueFiles = import.meta.glob<Catalogue>("./locales/*.json", {
  eager: true,
  import: "default",
});

/** The nine catalogues by language tag. */
export const CATALOGUES: Readonly<Record<LanguageTag, Catalogue>> = Object.fromEntries(
  LANGUAGE_TAGS.map((tag) => {
    const catalogue = catalogueFiles[`./locales/${tag}.json`];
    if (!catalogue) throw new Error(`missing message catalogue for ${tag}`);
    return [tag, catalogue];
  }),
) as Record<LanguageTag, Catalogue>;
