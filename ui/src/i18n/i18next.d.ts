// The catalogue keys, typed from the English catalogue: a key that English does not hold fails
// the type check. The catalogues are flat ("home.col.size" is one key), hence no separators.
import "i18next";

import type english from "./locales/en.json";

declare module "i18next" {
  interface CustomTypeOptions {
    defaultNS: "translation";
    resources: { translation: typeof english };
    keySeparator: false;
    nsSeparator: false;
    returnNull: false;
  }
}
