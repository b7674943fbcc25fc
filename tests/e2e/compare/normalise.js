// What changes between two runs of the same program on the same files, replaced by fixed marks;
// everything else is kept byte for byte. Found by recording the same build twice and reading
// what differed:
// - the run's own folder (a new temporary one each start) in every path: "<root>";
// - row ids, random in the page (a counter would be marked too): "<id>", in events only; the
//   events of one file are first gathered by their id, so which events belong to one file is
//   kept;
// - the batch's time and the stats' total time, in milliseconds: "<ms>";
// - in a PDF that Ghostscript wrote: its creation and modification dates (Info and XMP), its
//   XMP document and instance ids (time-based) and its trailer /ID (a digest that takes in the
//   time), each replaced by a mark of its own in the bytes that are hashed.
// Also marked, though no run here showed one: a private temporary folder of the program or its
// tools named in a message ("<tmp>"), random by design.
// The order of the events of files converted side by side is not fixed: each file's events keep
// their order, and the files' lists are sorted by their text. No other byte of PNG, JPEG, GIF,
// TIFF, WebP, HEIF or AVIF output differed between runs: those are hashed as they are.
import { realpathSync } from "node:fs";
import os from "node:os";

// Keys whose number is a time: the "conversion:stat" event's and the stats' total.
const TIME_KEYS = new Set(["time", "timeCount", "time_count"]);

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export function normaliser(root) {
  const roots = [...new Set([root, realpathSync(root)])].sort((a, b) => b.length - a.length);
  const tmp = escape(realpathSync(os.tmpdir()));
  const rules = [
    ...roots.map((r) => [new RegExp(escape(r), "g"), "<root>"]),
    // mkdtemp-style names: a prefix and six or more random characters.
    [new RegExp(`${tmp}/[A-Za-z0-9_.-]*?[-.][A-Za-z0-9]{6,}(?=/|\\b|$)`, "g"), "<tmp>"],
  ];
  const text = (s) => rules.reduce((acc, [pattern, mark]) => acc.replace(pattern, mark), s);
  const value = (v, key) => {
    if (typeof v === "string") return text(v);
    if (typeof v === "number" && TIME_KEYS.has(key)) return "<ms>";
    if (Array.isArray(v)) return v.map((x) => value(x));
    if (v && typeof v === "object")
      return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, value(x, k)]));
    return v;
  };
  return { text, value: (v) => value(v) };
}

// The row id an event is about, if it names one.
const rowId = (event) => {
  const id = event?.payload?.id;
  // A string or, should the back end number its rows, a number.
  return (typeof id === "string" && id !== "") || typeof id === "number" ? String(id) : null;
};

const byText = (a, b) => {
  const [x, y] = [JSON.stringify(a), JSON.stringify(b)];
  return x < y ? -1 : x > y ? 1 : 0;
};

/** The events in a stable form: `batch`, those about no one file in the order they came;
 *  `files`, for each row id its events in their order, the lists sorted. */
export function normaliseEvents(events, norm) {
  const batch = [];
  const files = new Map();
  for (const event of events) {
    const id = rowId(event);
    if (id === null) {
      batch.push(norm.value(event));
      continue;
    }
    if (!files.has(id)) files.set(id, []);
    files.get(id).push(norm.value({ ...event, payload: { ...event.payload, id: "<id>" } }));
  }
  return { batch, files: [...files.values()].sort(byText) };
}

// Ghostscript's time-dependent parts of a PDF, each with its mark.
const PDF_VOLATILE = [
  [/\/(CreationDate|ModDate)\s*\(D:[^)]*\)/g, "/$1(<date>)"],
  [/<xmp:(CreateDate|ModifyDate|MetadataDate)>[^<]*<\/xmp:\1>/g, "<xmp:$1><date></xmp:$1>"],
  [/xapMM:(DocumentID|InstanceID)=(['"])uuid:[0-9a-fA-F-]+\2/g, "xapMM:$1=$2uuid:<uuid>$2"],
  [/\/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]/g, "/ID [<id><id>]"],
];

/** The bytes of an output file as they are hashed: a PDF with its volatile parts marked
 *  (`normalised` says whether any was), anything else as it is. */
export function hashedBytes(bytes) {
  if (bytes.subarray(0, 5).toString("latin1") !== "%PDF-") return { bytes, normalised: false };
  const text = bytes.toString("latin1");
  const marked = PDF_VOLATILE.reduce((acc, [pattern, mark]) => acc.replace(pattern, mark), text);
  return { bytes: Buffer.from(marked, "latin1"), normalised: marked !== text };
}
