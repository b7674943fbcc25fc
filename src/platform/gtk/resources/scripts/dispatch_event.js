// Called with `events`, the JSON text of [name, payload] pairs, oldest first, in every window
// that listens to some of them, and with a drop in the window it fell on; the page holds a drop
// until its interface listens (the bridge), and hands every other payload to the listeners of
// that name. Each event is a DOM event of its own, in the order sent.
for (const [event, payload] of JSON.parse(events)) {
  window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: { event, payload } }));
}
