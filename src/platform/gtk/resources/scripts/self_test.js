// Start-up check: one command round trip through the page's message handler; answers the
// command's JSON result text.
return await window.webkit.messageHandlers.glimmerfold.postMessage(
  JSON.stringify({ cmd: "get_os", args: {} }),
);
