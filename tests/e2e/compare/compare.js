// Compares two records of record.js: prints "identical", or every difference (the plan, the
// place in its record and both values) and exits 1. about.json (which program, when) is not
// compared.
// Usage: node compare/compare.js BEFORE_DIR AFTER_DIR
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";

const [before, after] = process.argv.slice(2);
if (!before || !after) {
  console.error("usage: compare.js BEFORE_DIR AFTER_DIR");
  process.exit(2);
}

const differences = [];
const show = (v) => (v === undefined ? "(none)" : JSON.stringify(v));

// Every place where `a` and `b` differ, by its path in the record. Lists of outputs and of
// sources are matched by file name, so that one file more or less shows as that file alone.
function diff(a, b, at) {
  if (JSON.stringify(a) === JSON.stringify(b)) return;
  if (Array.isArray(a) && Array.isArray(b) && [...a, ...b].every((x) => typeof x?.name === "string" && "sha256" in x)) {
    const names = [...new Set([...a, ...b].map((x) => x.name))].sort();
    for (const name of names)
      diff(a.find((x) => x.name === name), b.find((x) => x.name === name), `${at}[${JSON.stringify(name)}]`);
    return;
  }
  const bothObjects = a && b && typeof a === "object" && typeof b === "object" && Array.isArray(a) === Array.isArray(b);
  if (!bothObjects) {
    differences.push(`${at}:\n  before: ${show(a)}\n  after:  ${show(b)}`);
    return;
  }
  if (Array.isArray(a)) {
    for (let i = 0; i < Math.max(a.length, b.length); i++) diff(a[i], b[i], `${at}[${i}]`);
    return;
  }
  for (const key of [...new Set([...Object.keys(a), ...Object.keys(b)])]) diff(a[key], b[key], `${at}.${key}`);
}

async function json(file) {
  try {
    return JSON.parse(await readFile(file, "utf8"));
  } catch (error) {
    if (error.code === "ENOENT") return undefined;
    throw error;
  }
}

async function plans(dir) {
  return readdir(path.join(dir, "plans")).catch((error) => {
    if (error.code === "ENOENT") throw new Error(`${dir} holds no record (no plans/ folder)`);
    throw error;
  });
}

diff(await json(path.join(before, "inputs.json")), await json(path.join(after, "inputs.json")), "inputs");
if (differences.length) differences.unshift("the two runs started from different input files:");
const ids = [...new Set([...(await plans(before)), ...(await plans(after))])].sort();
for (const id of ids) {
  diff(
    await json(path.join(before, "plans", id, "record.json")),
    await json(path.join(after, "plans", id, "record.json")),
    id,
  );
}

if (differences.length === 0) {
  console.log(`identical (${ids.length} plans: ${ids.join(", ")})`);
} else {
  console.log(differences.join("\n"));
  console.log(`${differences.length} difference(s)`);
  process.exit(1);
}
