// ESLint settings for all our JavaScript. Prettier owns the layout; these
// rules catch mistakes and keep the few conventions a formatter cannot.
import js from "@eslint/js";
import globals from "globals";

// Exactly one page module talks to the host, so that every other module can
// be tested with a fake host.
const HOST_MODULE = "src/web/quellin/host.js";
const HOST_ONLY = `only ${HOST_MODULE} may use the host bridge; import { host } from it`;

export default [
  { ignores: ["build/", "build-*/", "node_modules/"] },
  js.configs.recommended,
  {
    rules: {
      eqeqeq: ["error", "always"],
      curly: ["error", "all"],
      "no-unused-vars": ["error", { args: "none", caughtErrors: "none" }],
    },
  },
  // Node scripts: tools, tests, benchmarks, this file.
  {
    files: ["**/*.mjs", "eslint.config.js"],
    languageOptions: { globals: { ...globals.node } },
  },
  // Page code: ES modules served from the bundle and loaded without a bundler.
  {
    files: ["src/web/**/*.js"],
    languageOptions: { sourceType: "module", globals: { ...globals.browser } },
    rules: {
      "no-restricted-globals": ["error", { name: "hostBridge", message: HOST_ONLY }],
      "no-restricted-syntax": [
        "error",
        { selector: "MemberExpression[property.name='hostBridge']", message: HOST_ONLY },
        { selector: "MemberExpression[property.value='hostBridge']", message: HOST_ONLY },
        { selector: "ObjectPattern > Property[key.name='hostBridge']", message: HOST_ONLY },
      ],
    },
  },
  {
    files: [HOST_MODULE],
    rules: { "no-restricted-globals": "off", "no-restricted-syntax": "off" },
  },
  // The polyfill block is a classic script: the page loads it before any
  // module, and the engine build puts it at the top of the worker.
  {
    files: ["src/web/polyfills.js"],
    languageOptions: {
      sourceType: "script",
      globals: { ...globals.browser, ...globals.worker },
    },
  },
  // The bridge script, injected by the host into its pages as a classic script.
  {
    files: ["host/src/lib/shell/bridge.js"],
    languageOptions: { sourceType: "script", globals: { ...globals.browser } },
  },
  // Engine sources are spliced into pdf.js's modules by the engine build: the
  // patched pdf.js calls their quellin* functions, and they use pdf.js's own
  // classes from the module's scope.
  {
    files: ["engine/**/*.js"],
    languageOptions: {
      sourceType: "module",
      globals: {
        ...globals.browser,
        Dict: "readonly",
        isName: "readonly",
        Name: "readonly",
        Ref: "readonly",
        RefSet: "readonly",
        stringToUTF16String: "readonly",
        BaseStream: "readonly",
        recoverJsURL: "readonly",
        stringToPDFString: "readonly",
        createValidAbsoluteUrl: "readonly",
        LocalPdfManager: "readonly",
        XRefParseException: "readonly",
        AnnotationEditor: "readonly",
        getModificationDate: "readonly",
        stringToBytes: "readonly",
        RenderingIntentFlag: "readonly",
        WorkerTask: "readonly",
        WorkerMessageHandler: "readonly",
        DefaultPartialEvaluatorOptions: "readonly",
        // Shared between the worker's engine files, which the build splices into one scope.
        quellinCollectOutlineEntries: "readonly",
      },
    },
    rules: { "no-unused-vars": ["error", { varsIgnorePattern: "^quellin", args: "none" }] },
  },
  // Page unit tests install a small DOM fake on the global object.
  {
    files: ["tests/web/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
