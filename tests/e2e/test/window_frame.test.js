// The window without the system's frame, handled with the real pointer under a window manager
// (openbox): over its edges and corners the pointer shows their resize, and they resize it,
// never below its least size; a double click on the title bar maximises and restores it, and a
// drag on it moves it; the mac look (Ctrl+K) keeps the window's three buttons. And a first start
// on a German or Canadian French desktop paints its first frame in that language, saying nothing
// about the engines before the back end has. Screenshots at 960 × 640 and 830 × 556, both
// themes, in both looks.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { withApp } from "../lib/app.js";
import { By, firstFrame, interfaceReady, pastOnboarding, press, script, until } from "../lib/page.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { catalogue, settle, switchTheme, textOf } from "../lib/settingsPage.js";
import { pointerShape, startWindowManager } from "../lib/windowManager.js";

const MIN = { width: 830, height: 556 };
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" });

const size = (app) => app.invoke("plugin:window|inner_size", { label: "main" });
const origin = (app) => app.invoke("plugin:window|inner_position", { label: "main" });
const maximized = (app) => app.invoke("plugin:window|is_maximized", { label: "main" });

// Presses the real pointer at `from`, moves it to `to` and holds it there until `arrived` says
// the window followed, then lets go. The window manager takes the pointer once the press has
// asked it to: a move that came before that is moved again, from one pixel off and back.
async function pull(app, from, to, arrived, what) {
  xdotool("mousemove", from.x, from.y, "mousedown", 1);
  try {
    return await until(async () => {
      xdotool("mousemove", to.x - 1, to.y, "mousemove", to.x, to.y);
      const now = { size: await size(app), origin: await origin(app) };
      return arrived(now) ? now : undefined;
    }, what);
  } finally {
    xdotool("mouseup", 1);
  }
}

// The centre of the element that `css` selects, on the screen.
async function onScreen(app, css) {
  const at = await origin(app);
  const box = await script(
    app,
    "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };",
    css,
  );
  return { x: Math.round(at.x + box.x), y: Math.round(at.y + box.y) };
}

async function shots(app, name) {
  xdotool("mousemove", 1270, 790); // off the window: no part drawn as hovered
  for (const mode of ["dark", "light"]) {
    await switchTheme(app, mode);
    await saveScreenshot(app.driver, `${name}-${mode}`);
  }
}

describe("a first start in the desktop's language", () => {
  for (const { locale, tag } of [
    { locale: "de_DE.UTF-8", tag: "de" },
    { locale: "fr_CA.UTF-8", tag: "fr" },
  ]) {
    test(`LANG=${locale} paints ${tag} from the first frame on, offering no engine it was not told of`, () =>
      withApp(
        async (app) => {
          const texts = catalogue(tag);
          const first = await firstFrame(app);
          assert.equal(first.how, "taken-over");
          assert.equal(first.shown.language, tag);
          assert.equal(first.shown.guide, true);
          assert.ok(first.shown.text.includes(texts["onboarding.title"]), first.shown.text);
          // The back end took the same language from the system.
          assert.equal((await app.invoke("get_settings")).language, tag);
          // This build's vips is the system's: no frame offered the built-in one before the back
          // end said so, in either language.
          assert.equal((await app.invoke("check_vips_version")).bundled, false);
          for (const language of [tag, "en"])
            for (const key of ["onboarding.oneClickBuiltIn", "onboarding.oneClickHintBuiltIn", "onboarding.engineHintBuiltIn"])
              assert.ok(!first.shown.text.includes(catalogue(language)[key]), `${language} ${key} in ${first.shown.text}`);
          await interfaceReady(app);
          await until(() => app.driver.findElements(By.css('[data-testid="onboarding-vips-ready"]')).then((e) => e.length > 0), "the engine found");
          assert.ok((await textOf(app, "onboarding-overlay")).includes(texts["onboarding.engineReady"]));
          await saveScreenshot(app.driver, `first-start-${tag}`);
        },
        { env: { LANG: locale, LANGUAGE: undefined, LC_ALL: undefined, LC_MESSAGES: undefined } },
      ));
  }
});

describe("the window's own frame under a window manager", () => {
  let stopWindowManager;
  before(async () => {
    stopWindowManager = await startWindowManager();
  });
  after(() => stopWindowManager?.());

  test("its edges and corner resize it down to its least size; the title bar maximises and moves it", () =>
    withApp(async (app) => {
      await pastOnboarding(app);
      const start = await size(app);
      assert.deepEqual(start, { width: 960, height: 640 });
      await shots(app, "frame-960x640");

      // Room on the screen for the edges to go out.
      const [id] = xdotool("search", "--onlyvisible", "--name", "^Glimmerfold$").split("\n");
      xdotool("windowmove", id, 40, 40);
      const at = await until(async () => {
        const now = await origin(app);
        return now.x === 40 && now.y === 40 ? now : undefined;
      }, "the window moved to 40, 40");

      // Over an edge or a corner the pointer takes the shape of its resize; off them, not.
      const right = { x: at.x + start.width - 2, y: at.y + start.height / 2 };
      for (const [place, shape] of [
        [right, "e-resize"],
        [{ x: at.x + start.width - 2, y: at.y + start.height - 2 }, "se-resize"],
        [{ x: at.x + 1, y: at.y + start.height - 30 }, "w-resize"],
        [{ x: at.x + 400, y: at.y + 1 }, "n-resize"],
        [{ x: at.x + 400, y: at.y + 18 }, null],
      ]) {
        xdotool("mousemove", place.x, place.y);
        if (shape) await until(() => pointerShape() === shape, `the ${shape} pointer at ${place.x}, ${place.y}`);
        else await until(() => !pointerShape().endsWith("-resize"), `no resize pointer at ${place.x}, ${place.y}`);
      }

      // The right edge, by 100 pixels: only the width changes.
      let now = await pull(app, right, { x: right.x + 100, y: right.y }, (n) => n.size.width === start.width + 100, "the right edge pulled");
      assert.deepEqual(now.size, { width: start.width + 100, height: start.height });
      assert.deepEqual(now.origin, at);

      // The bottom-right corner, out by 60 and 40 pixels, then in past the least size.
      const corner = { x: at.x + now.size.width - 2, y: at.y + now.size.height - 2 };
      now = await pull(app, corner, { x: corner.x + 60, y: corner.y + 40 }, (n) => n.size.width === start.width + 160 && n.size.height === start.height + 40, "the corner pulled out");
      assert.deepEqual(now.size, { width: start.width + 160, height: start.height + 40 });
      const grown = { x: at.x + now.size.width - 2, y: at.y + now.size.height - 2 };
      now = await pull(
        app,
        grown,
        { x: at.x + 300, y: at.y + 200 },
        (n) => n.size.width <= MIN.width && n.size.height <= MIN.height,
        "the corner pushed in",
      );
      assert.deepEqual(now.size, MIN, "the least size holds");
      assert.deepEqual(now.origin, at);
      await settle();
      await shots(app, "frame-830x556");

      // A double click on the title bar maximises, another restores; a drag on it moves.
      const title = { x: at.x + 300, y: at.y + 18 };
      xdotool("mousemove", title.x, title.y, "click", "--repeat", 2, "--delay", 80, 1);
      await until(() => maximized(app), "maximised by a double click");
      // Elsewhere on the bar: the same place at once would count on from the first two clicks.
      xdotool("mousemove", 500, 18, "click", "--repeat", 2, "--delay", 80, 1);
      await until(async () => !(await maximized(app)), "restored by a double click");
      assert.deepEqual(await size(app), MIN);
      const before = await origin(app);
      const from = { x: before.x + 300, y: before.y + 18 };
      // The place pressed stays under the pointer, as on a framed window.
      const moved = { x: before.x + 80, y: before.y + 50 };
      now = await pull(app, from, { x: from.x + 80, y: from.y + 50 }, (n) => n.origin.x === moved.x && n.origin.y === moved.y, "moved by its title bar");
      assert.deepEqual(now.size, MIN);
    }));

  test("the mac look keeps the window's three buttons", () =>
    withApp(async (app) => {
      await pastOnboarding(app);
      await press(app, "k");
      await until(() => script(app, "return document.documentElement.classList.contains('is-mac')"), "the mac look");
      await shots(app, "frame-mac-look-960x640");

      // Pressed with the real pointer, each does what it says.
      const click = async (name) => {
        const at = await onScreen(app, `[data-testid="mac-controls"] button[aria-label="${name}"]`);
        xdotool("mousemove", at.x, at.y, "click", 1);
      };
      await click("maximize");
      await until(() => maximized(app), "maximised");
      await click("maximize");
      await until(async () => !(await maximized(app)), "restored");
      await click("minimize");
      await until(() => app.invoke("plugin:window|is_minimized", { label: "main" }), "minimised");
      await app.invoke("plugin:window|show", { label: "main" });
      await until(async () => !(await app.invoke("plugin:window|is_minimized", { label: "main" })), "shown again");
      await click("close");
      await until(() => app.driver.getWindowHandle().then(() => false, () => true), "the window closed");
    }));
});
