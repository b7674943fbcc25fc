import { describe, expect, it } from "vitest";

import { withContentPolicy } from "./contentPolicy";

// The digests below were computed apart from this code (SHA-256 of the UTF-8 text, base64).
const PAGE = `<!doctype html><html><head><meta charset="UTF-8"><title>t</title>
<script type="module" crossorigin src="/assets/index.js"></script>
<script type="application/json" id="config">{"a":1}</script>
</head><body><script>
start();
</script><script type="module">var x = "é";</script></body></html>`;

const policyOf = (html: string) =>
  /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(html)?.[1] ?? "";

describe("the built page's content-security policy", () => {
  it("admits exactly the inline scripts that run, by their digests, and goes right after the character set", async () => {
    const html = await withContentPolicy(PAGE, ["https://download.example.com"]);
    const policy = policyOf(html);
    expect(html.indexOf("<meta http-equiv")).toBe(html.indexOf('<meta charset="UTF-8">') + '<meta charset="UTF-8">'.length);
    const directives = Object.fromEntries(
      policy.split("; ").map((d) => [d.split(" ")[0], d.split(" ").slice(1).join(" ")]),
    );
    expect(directives).toEqual({
      "default-src": "'self'",
      "script-src":
        "'self' 'sha256-FflUquKLTOFZgk0+8VvCqtWVuUbHfg32FlrpTHo84aw=' 'sha256-Gg0nN/VCS351M+npOqCTUAtTYWwEBdJATJn14QQxfJ8='",
      "style-src": "'self' 'unsafe-inline'",
      "img-src": "'self' asset: blob:",
      "connect-src": "'self' asset: blob: https://download.example.com",
      "object-src": "'none'",
      "frame-src": "'none'",
      "base-uri": "'none'",
      "form-action": "'none'",
    });
    // The rest of the page is as it was.
    expect(html.replace(/<meta http-equiv[^>]*>/, "")).toBe(PAGE);
  });

  it("refuses a page it cannot place a policy in, or one that has one", async () => {
    await expect(withContentPolicy("<html><head></head></html>")).rejects.toThrow(/character set/);
    await expect(withContentPolicy(await withContentPolicy(PAGE))).rejects.toThrow(/policy already/);
  });
});
