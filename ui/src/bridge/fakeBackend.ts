// The interface's tests' stand-in for the web view's message handler (kept beside the bridge,
// the one place that may touch it): records every command and answers from a table of
// handlers, as the real back end would (JSON text, or a rejection with its text).
export interface SentCommand {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export class FakeBackend {
  sent: SentCommand[] = [];
  handlers = new Map<string, Handler>();

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  sentNames(): string[] {
    return this.sent.map((s) => s.cmd);
  }

  install(target: { webkit?: unknown } = window): void {
    target.webkit = {
      messageHandlers: {
        glimmerfold: {
          postMessage: async (message: string) => {
            const sent = JSON.parse(message) as SentCommand;
            this.sent.push(sent);
            const handler = this.handlers.get(sent.cmd);
            // Unknown commands answer null, like the shell's operations that return nothing.
            const value = handler ? await handler(sent.args) : null;
            return JSON.stringify(value ?? null);
          },
        },
      },
    };
  }
}

/** A back-end refusal: the handler throws the back end's text. */
export function refuse(text: string): never {
  throw text;
}

/** A promise and the functions that settle it, for answers a test releases by hand. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A settings record the way the back end sends a fresh one (abridged). */
export function backendSettings(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    version: 3,
    language: "en",
    ui_theme: { theme: "dark" },
    mcp: { enabled: false, port: 18788, token: "", allowedTools: null },
    autostart: false,
    start_minimized: false,
    libvips_cmd_path: "",
    onboarding_completed: true,
    plans: [
      {
        isDefault: true,
        enable: true,
        id: "compress",
        name: "plans.preset.compress",
        version: "1",
        groups: [
          {
            enable: true,
            name: "jpg",
            filters: [{ name: "jpgOption.q", argsType: "int", args: "75" }],
          },
        ],
      },
    ],
    ...overrides,
  };
}
