// Called with `name` (the event's name) and `payload` (its JSON text) in every window that
// listens, and with a drop in the window it fell on; the page holds a drop until its interface
// listens (the bridge), and hands every other payload to the listeners of that name.
window.dispatchEvent(
  new CustomEvent("glimmerfold:event", { detail: { event: name, payload: JSON.parse(payload) } }),
);
