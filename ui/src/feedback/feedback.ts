// The feedback window's form (feedback.html): its texts come from the configuration the back end
// writes into the page, and it calls the shell through the feedback window's own operations.
// Built into the page as one classic script at the end of its body (vite.config.ts).
import { bridgeAvailable } from "../bridge";
import { feedbackShell, type FeedbackImage, type FeedbackPayload } from "../lib/shell";

/** The page's texts in the window's language, and its theme, as the back end writes them. */
interface FeedbackConfig {
  theme?: string;
  types?: Record<string, string>;
  [text: string]: unknown;
}

const MAX_CONTENT = 5000;
const MAX_IMAGES = 5;
const MAX_IMAGE_BYTES = 5 * 1024 * 1024;
const TYPES = ["image/jpeg", "image/png", "image/webp", "image/gif"];

/** Replaces the page with one line of red text. */
function notice(text: string): void {
  document.body.textContent = "";
  const box = document.createElement("div");
  box.style.padding = "20px";
  box.style.color = "red";
  box.textContent = text;
  document.body.appendChild(box);
}

// The text of a failed submission: the bridge's error text, or what else was thrown.
function failureText(error: unknown): string {
  const message = (error as { message?: unknown } | null | undefined)?.message;
  return error && message !== undefined ? String(message) : String(error);
}

function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  return document.getElementById(id) as T;
}

// The configuration is a JSON data block rather than a script, so that the page runs no script
// whose text the back end writes (its policy admits only the built one, by its digest).
function readConfig(): FeedbackConfig | null {
  try {
    const config: unknown = JSON.parse(byId("feedback-config").textContent ?? "");
    return typeof config === "object" && config !== null ? (config as FeedbackConfig) : null;
  } catch {
    return null;
  }
}

function start(): void {
  const config = readConfig();
  if (!config) {
    notice("Failed to load feedback config. Check console.");
    console.error("the feedback configuration is missing");
    return;
  }
  document.body.classList.add(config.theme === "dark" ? "dark" : "light");

  const say = (key: string): string => (config[key] as string | undefined) || "";
  const text = (id: string, key: string) => {
    byId(id).textContent = say(key);
  };
  text("title", "title");
  text("type-label", "typeLabel");
  text("rating-label", "ratingLabel");
  text("contact-label", "contactLabel");
  text("content-label", "contentLabel");
  text("content-hint", "contentHint");
  text("images-label", "imagesLabel");
  text("file-button", "chooseFiles");
  text("images-hint", "imagesHint");
  text("cancel", "cancel");
  text("submit", "submit");
  byId<HTMLInputElement>("contact").placeholder = say("contactPlaceholder");
  byId<HTMLTextAreaElement>("content").placeholder = say("contentPlaceholder");
  const typeLabels = config.types || {};
  document.querySelectorAll("[data-type]").forEach((el) => {
    const key = el.getAttribute("data-type") ?? "";
    el.textContent = typeLabels[key] || key;
  });

  if (!bridgeAvailable()) {
    notice("The application's script bridge is not available.");
    console.error("window.webkit.messageHandlers.glimmerfold is missing");
    return;
  }

  const message = byId("message");
  const show = (textValue: string, kind: "error" | "success") => {
    message.textContent = textValue;
    message.className = kind;
    message.hidden = false;
  };

  const stars = byId("stars").querySelectorAll("button");
  stars.forEach((star) => {
    star.addEventListener("click", () => {
      const value = Number(star.getAttribute("data-value"));
      byId<HTMLInputElement>("rating").value = String(value);
      stars.forEach((other) => {
        other.classList.toggle("active", Number(other.getAttribute("data-value")) <= value);
      });
    });
  });

  const selected: File[] = [];
  const input = byId<HTMLInputElement>("images");
  const preview = byId("images-preview");

  const redraw = () => {
    preview.textContent = "";
    const status = byId("file-status");
    status.textContent =
      selected.length === 0 ? "" : selected.length + (selected.length === 1 ? " file" : " files");
    selected.forEach((file, index) => {
      const tile = document.createElement("div");
      tile.className = "tile";
      const img = document.createElement("img");
      const url = URL.createObjectURL(file);
      img.onload = () => URL.revokeObjectURL(url);
      img.src = url;
      img.alt = file.name;
      const remove = document.createElement("button");
      remove.type = "button";
      remove.textContent = "\u00d7";
      remove.title = say("removeImage");
      remove.addEventListener("click", () => {
        selected.splice(index, 1);
        redraw();
      });
      tile.appendChild(img);
      tile.appendChild(remove);
      preview.appendChild(tile);
    });
  };

  input.addEventListener("change", () => {
    const skipped: string[] = [];
    Array.from(input.files ?? []).forEach((file) => {
      if (TYPES.indexOf(file.type) < 0 || selected.length >= MAX_IMAGES) skipped.push(file.name);
      else selected.push(file);
    });
    if (skipped.length) show(say("errorImageType").replace("{name}", skipped.join(", ")), "error");
    input.value = "";
    redraw();
  });

  const chosenType = (): string =>
    document.querySelector<HTMLInputElement>('input[name="type"]:checked')?.value ?? "";

  // The text of what is wrong with the form; none when it may be sent.
  const check = (): string | null => {
    const content = byId<HTMLTextAreaElement>("content").value.trim();
    if (!chosenType()) return config.errorType as string;
    if (!content) return config.errorContent as string;
    if (content.length > MAX_CONTENT) return config.errorContentLength as string;
    if (selected.length > MAX_IMAGES) return config.errorImageCount as string;
    for (const file of selected) {
      if (file.size > MAX_IMAGE_BYTES) return say("errorImageSize").replace("{name}", file.name);
    }
    return null;
  };

  const readBase64 = (file: File) =>
    new Promise<string>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => {
        const url = String(reader.result || "");
        resolve(url.slice(url.indexOf(",") + 1));
      };
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(file);
    });

  const closeWindow = () => {
    feedbackShell.close().catch(() => window.close());
  };

  const submit = byId<HTMLButtonElement>("submit");
  submit.addEventListener("click", () => {
    const problem = check();
    if (problem) {
      show(problem, "error");
      return;
    }
    submit.disabled = true;
    show(say("submitting"), "success");
    Promise.all(
      selected.map((file) =>
        readBase64(file).then((data): FeedbackImage => ({ name: file.name, contentType: file.type, data })),
      ),
    )
      .then((images) => {
        const payload: FeedbackPayload = {
          type: chosenType(),
          content: byId<HTMLTextAreaElement>("content").value.trim(),
          images,
        };
        const contact = byId<HTMLInputElement>("contact").value.trim();
        if (contact) payload.contact = contact;
        const rating = byId<HTMLInputElement>("rating").value;
        if (rating) payload.rating = Number(rating);
        return feedbackShell.submitFeedback(payload);
      })
      .then(
        () => {
          show(say("success"), "success");
          setTimeout(closeWindow, 800);
        },
        (error: unknown) => {
          show(say("errorSubmit").replace("{message}", failureText(error)), "error");
          submit.disabled = false;
        },
      );
  });

  byId("cancel").addEventListener("click", closeWindow);
}

start();
