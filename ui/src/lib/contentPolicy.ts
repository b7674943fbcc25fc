// The content-security policy that every built page of the program carries, written by the
// build into the page itself, first in its head, so that it governs everything the page loads.
// The page holds a bridge to file reads and program starts: it runs only its own scripts (its
// files, and its inline scripts by their digests), shows images only from itself, the local
// files of the asset scheme and the blobs it makes, connects only to the program's own schemes
// and its blobs (and the addresses it is built to fetch), and has no plug-ins, frames, base
// address or form submission. Styles may be inline: the widget kit adds style elements as it
// renders, and the first screen drawn ahead of time carries style attributes.

/** The inline scripts of `html` that a browser runs (classic or module), each as its text. Data
 *  blocks such as "application/json" are never run and need no digest. */
export function inlineScripts(html: string): string[] {
  const scripts: string[] = [];
  for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script/gi)) {
    const attributes = match[1];
    if (/\ssrc\s*=/i.test(attributes)) continue;
    const type = /\stype\s*=\s*["']?([^"'\s>]*)/i.exec(attributes)?.[1].toLowerCase() ?? "";
    if (type === "" || type === "module" || type === "text/javascript") scripts.push(match[2]);
  }
  return scripts;
}

/** The source expression of a script's text: "'sha256-" and the base64 of its UTF-8 digest. */
export async function scriptDigest(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
  return `'sha256-${btoa(String.fromCharCode(...digest))}'`;
}

/** The policy of a page whose inline scripts have `digests` and that may also connect to
 *  `connect` (origins). */
export function contentPolicy(digests: readonly string[], connect: readonly string[] = []): string {
  return [
    "default-src 'self'",
    ["script-src 'self'", ...digests].join(" "),
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' asset: blob:",
    // The asset scheme is the program's too: the start-up check reads a file through it. A blob
    // is the page's own bytes, and reaches no server.
    ["connect-src 'self' asset: blob:", ...connect].join(" "),
    "object-src 'none'",
    "frame-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
}

/** `html` with its policy as the first element after its character set: the digests of the
 *  inline scripts it holds now, so it must be the page as served. */
export async function withContentPolicy(html: string, connect: readonly string[] = []): Promise<string> {
  const charset = /<meta charset="?[\w-]+"?\s*\/?>/i.exec(html);
  if (!charset) throw new Error("the page names no character set to put its policy after");
  if (/http-equiv="Content-Security-Policy"/i.test(html)) throw new Error("the page has a policy already");
  const digests = await Promise.all(inlineScripts(html).map(scriptDigest));
  const meta = `<meta http-equiv="Content-Security-Policy" content="${contentPolicy(digests, connect)}">`;
  const at = charset.index + charset[0].length;
  return html.slice(0, at) + meta + html.slice(at);
}
