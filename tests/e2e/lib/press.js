// Presses a control as a user would, once the page takes the press, and makes sure the press
// landed. On a loaded machine a press made by a guess (the control is there, so it can be
// pressed) is lost in many ways: the control is still disabled for a moment, a closing dialog's
// mask or a tooltip lies over it, it is still sliding in with its popup (the pointer meets the
// place it is moving to, not where it is), or the interface has not yet taken over the frame
// drawn ahead of time. Every flow presses through `pressControl`, so that each of these is
// waited out in one place.
//
//   await pressControl(app, '[data-testid="btn-reset"]', {
//     what: "the reset",
//     effect: () => script(app, "return !!document.querySelector('.ant-popconfirm')"),
//   });
import webdriver from "selenium-webdriver";

import { MARKS } from "./app.js";
import { until } from "./page.js";

const { By, WebElement, error: errors } = webdriver;

// A bound for the whole press, its wait for the control and for its effect; flows under load
// may give their own.
export const PRESS_MS = 60_000;
// How many times a press the page never received is made again.
const PRESS_ATTEMPTS = 5;

// Runs in the page: why the control does not take a press now ("" when it does). It takes one
// when it is in the page, enabled, shown, not inside an inert part, the page is interactive (the
// interface's mark is set, or a page without the interface has loaded), nothing of it or around
// it is in a finite motion, its box has stayed where it was across two animation frames, and the
// point at its centre, where the pointer will press, is the control itself or inside it.
const PRESSABLE = `
const [el, interactive, done] = arguments;
const box = () => { const b = el.getBoundingClientRect(); return [b.left, b.top, b.width, b.height].join(","); };
const name = (node) => !node ? "nothing" :
  node.tagName.toLowerCase() + (node.id ? "#" + node.id : "") +
  (typeof node.className === "string" && node.className ? "." + node.className.trim().split(/\\s+/).join(".") : "");
const reason = () => {
  if (!el.isConnected) return "not in the page";
  if (document.readyState !== "complete") return "the page is still loading";
  if (document.getElementById("root") && performance.getEntriesByName(interactive).length === 0)
    return "the interface does not answer input yet";
  if (el.closest("[inert]")) return "inside an inert part of the page";
  if (el.matches(":disabled") || el.closest('[aria-disabled="true"]')) return "disabled";
  if (el.getBoundingClientRect().width === 0 || el.getBoundingClientRect().height === 0) return "not shown";
  // Into the view of the window and of every list it scrolls in (none moves for a control
  // already in view), as the driver brings it before it presses.
  el.scrollIntoView({ block: "nearest", inline: "nearest" });
  const b = el.getBoundingClientRect();
  // The widget kit's popups and dialogs bear their motion's name while it runs, from before
  // its animation starts until after it ends.
  for (let node = el; node instanceof Element; node = node.parentElement)
    if ([...node.classList].some((c) => /-(appear|enter|leave)(-(prepare|start|active))?$/.test(c)))
      return "in an opening or closing motion: " + name(node);
  const moving = document.getAnimations().filter((a) =>
    a.playState === "running" && a.effect?.target instanceof Element && a.effect.target.contains(el) &&
    Number.isFinite(a.effect.getComputedTiming().endTime));
  if (moving.length)
    return "in motion: " + moving.map((a) => (a.animationName || a.transitionProperty || "script") + " on " + name(a.effect.target)).join("; ");
  const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
  if (hit !== el && !el.contains(hit) && hit?.closest("label")?.control !== el) return "covered by " + name(hit);
  return "";
};
const before = box();
requestAnimationFrame(() => requestAnimationFrame(() => {
  const why = reason();
  done(why || (box() === before ? "" : "still moving"));
}));`;

// Runs in the page: from now on, notes whether a press reaches the control (its click event,
// which a disabled or covered control never gets). Answers the note's key.
const WATCH = `
const el = arguments[0];
const key = "press-" + Math.random().toString(36).slice(2);
const notes = (window.__presses ??= {});
const note = { reached: false };
note.listen = (event) => { if (el.contains(event.target)) note.reached = true; };
window.addEventListener("click", note.listen, true);
notes[key] = note;
return key;`;

// Runs in the page, once the page has had two animation frames to handle the press: whether the
// press reached the control. A page that is no longer the one watched (the press loaded another)
// took it.
const REACHED = `
const [key, done] = arguments;
requestAnimationFrame(() => requestAnimationFrame(() => {
  const note = window.__presses?.[key];
  if (!note) return done(true);
  window.removeEventListener("click", note.listen, true);
  delete window.__presses[key];
  done(note.reached);
}));`;

// Errors of a press that the page never received: it can be made again.
const UNRECEIVED = [
  errors.ElementClickInterceptedError,
  errors.ElementNotInteractableError,
  errors.StaleElementReferenceError,
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function locatorOf(control) {
  if (control instanceof WebElement) return null;
  return typeof control === "string" ? By.css(control) : control;
}

// The control itself, found again (by its locator) when the page has replaced it.
async function find(driver, control, locator, deadline, what) {
  if (!locator) return control;
  for (;;) {
    const [found] = await driver.findElements(locator).catch(() => []);
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`${what}: no such control in the page`);
    await sleep(100);
  }
}

// Whether the press reached the control. A window the press closed took it: the driver may find
// the window gone before the click's answer or after it.
async function reached(driver, el, key) {
  try {
    await el.click();
  } catch (failure) {
    if (failure instanceof errors.NoSuchWindowError) return { reached: true };
    if (!UNRECEIVED.some((kind) => failure instanceof kind)) throw failure;
    return { reached: false, why: failure.message.split("\n")[0] };
  }
  try {
    return (await driver.executeAsyncScript(REACHED, key)) ? { reached: true } : { reached: false, why: "the press did not reach it" };
  } catch (failure) {
    if (failure instanceof errors.NoSuchWindowError) return { reached: true };
    throw failure;
  }
}

/**
 * Presses `control` (a CSS selector, a By locator or a WebElement; one given by a locator is found
 * again when the page replaces it) of `session` (an app session or a driver) once it takes
 * presses (see PRESSABLE), and checks that the press reached it: a press the page never received
 * is made again, which is safe since nothing of the page saw it; a press it received is never
 * repeated. With `effect` (a probe, as `until` takes one: an answer other than undefined or false
 * ends the wait), waits for the press's own effect and resolves with its answer; otherwise
 * resolves with the pressed element.
 */
export async function pressControl(session, control, { effect, what = String(control), timeout = PRESS_MS } = {}) {
  const driver = session.driver ?? session;
  const locator = locatorOf(control);
  const deadline = Date.now() + timeout;
  for (let attempt = 1; ; attempt++) {
    const el = await find(driver, control, locator, deadline, what);
    let why;
    for (;;) {
      why = await driver.executeAsyncScript(PRESSABLE, el, MARKS.interactive).catch((failure) => {
        if (failure instanceof errors.StaleElementReferenceError && locator) return "replaced";
        throw failure;
      });
      if (!why) break;
      if (Date.now() > deadline) throw new Error(`${what}: does not take presses within ${timeout} ms (${why})`);
      if (why === "replaced") break;
      await sleep(50);
    }
    if (why === "replaced") continue; // found again

    const key = await driver.executeScript(WATCH, el);
    const press = await reached(driver, el, key);
    if (!press.reached) {
      if (attempt === PRESS_ATTEMPTS || Date.now() > deadline)
        throw new Error(`${what}: ${attempt} presses did not reach it (${press.why})`);
      continue;
    }
    if (!effect) return el;
    return until(effect, `${what}: the press's effect`, Math.max(0, deadline - Date.now()));
  }
}
