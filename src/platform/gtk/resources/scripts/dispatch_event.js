// Called with `name` (the event's name) and `payload` (its JSON text) in every window that
// listens; the page's bridge hands the payload to the listeners of that name.
window.dispatchEvent(
  new CustomEvent("glimmerfold:event", { detail: { event: name, payload: JSON.parse(payload) } }),
);
