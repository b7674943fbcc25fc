// Lint rules of the interface. Only ui/src/bridge may touch the web view's message handler:
// everything else goes through the bridge's functions, so commands stay typed and checked. The
// shell's operations are called through ui/src/lib/shell.ts alone, typed by the names the back
// end grants.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export const webkitRule = [
  "error",
  {
    selector: "MemberExpression[property.name='webkit'], MemberExpression[property.value='webkit']",
    message: "window.webkit is the bridge's own: use ui/src/bridge instead",
  },
];

const shellRule = {
  selector: "Literal[value=/^plugin:/], TemplateElement[value.raw=/^plugin:/]",
  message: "shell operations are ui/src/lib/shell.ts's own: call them through `shell`",
};

export default tseslint.config(
  { ignores: ["dist", "dist-prerender", "node_modules"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "no-restricted-syntax": [...webkitRule, shellRule],
      "no-restricted-globals": [
        "error",
        { name: "webkit", message: "the message handler is the bridge's own: use ui/src/bridge" },
      ],
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    // The generated contract lists the names; tests play the back end that answers them.
    files: ["src/lib/shell.ts", "src/lib/contract.generated.ts", "**/*.test.{ts,tsx}"],
    rules: { "no-restricted-syntax": webkitRule },
  },
  {
    files: ["src/bridge/**"],
    rules: { "no-restricted-syntax": "off", "no-restricted-globals": "off" },
  },
  {
    files: ["eslint.config.js"],
    languageOptions: { globals: globals.node },
  },
);
