// Start-up check, given `home`: the asset scheme serves this page a file below the home folder
// and refuses one outside it (both readable here because the scheme names this page's origin);
// then one command round trip through the page's message handler. Answers the command's JSON
// result text.
const asset = (path) => fetch("asset://localhost/" + encodeURIComponent(path));
const probe = await asset(home + "/asset-probe.txt");
const text = await probe.text();
if (probe.status !== 200 || text !== "asset probe") {
  throw new Error(`asset scheme answered the probe with ${probe.status} ${text}`);
}
const refused = await asset(home + "/../etc/passwd");
if (refused.status !== 403) {
  throw new Error(`asset scheme answered a path outside home with status ${refused.status}`);
}
return await window.webkit.messageHandlers.glimmerfold.postMessage(
  JSON.stringify({ cmd: "get_os", args: {} }),
);
