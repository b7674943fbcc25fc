#!/usr/bin/env bash
# Renders resources/icons/glimmerfold.svg at the nine icon sizes and packs them, as 32-bit PNG
# entries, into resources/icons/glimmerfold.ico (run after changing the artwork).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 20 24 32 40 48 64 128 256)
for size in "${sizes[@]}"; do
  vips thumbnail resources/icons/glimmerfold.svg "$work/$size.png" "$size" --height "$size"
  vips copy "$work/$size.png" "$work/$size.rgba.png[compression=9,bitdepth=8]"
done
python3 - "$work" "${sizes[@]}" <<'PY'
import struct, sys
work, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
payloads = [open(f"{work}/{s}.rgba.png", "rb").read() for s in sizes]
out = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for size, data in zip(sizes, payloads):
    out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
out += b"".join(payloads)
open("resources/icons/glimmerfold.ico", "wb").write(out)
PY
