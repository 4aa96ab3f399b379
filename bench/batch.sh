#!/usr/bin/env bash
# Batch throughput of quenbly-cli on real photos, JPEG quality 75: images per second with 1 and
# 2 threads, parallel efficiency (t1 / (2 x t2)), the batch overhead 1 - (sum of the per-image
# total_ms in the timing log) / (wall time x threads), and peak memory for 24 MP photos.
#
#   bench/batch.sh [BUILD_DIR] [PHOTO_FOLDER]     (defaults: build, ../shared/corpus/kodak)
#
# Needs ImageMagick's `convert` and /usr/bin/time for the memory part. Never part of `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build}")/quenbly-cli
photos=$(realpath "${2:-../shared/corpus/kodak}")
runs=${RUNS:-3}
[ -x "$cli" ] || { echo "no $cli: build first (make build)" >&2; exit 2; }
[ -d "$photos" ] || { echo "no photo folder $photos (the shared corpus)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"
log="$XDG_STATE_HOME/app.quenbly.desktop/logs/timing.log"
count=$(find "$photos" -type f | wc -l)

# One batch: prints "wall_seconds busy_ms" (busy = sum of the images' total_ms).
batch() {
  local threads=$1 start end
  rm -rf "$work/out" "$log"
  start=$(date +%s.%N)
  "$cli" compress --format jpg --quality 75 --threads "$threads" --out "$work/out" "$photos" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" '
    / process_single_image / { for (i = 1; i <= NF; i++) if ($i ~ /^total_ms=/) { sub("total_ms=", "", $i); busy += $i } }
    END { printf "%.3f %.1f\n", e - s, busy }' "$log"
}

# The median run of several (by wall time).
median_batch() {
  local threads=$1
  batch "$threads" >/dev/null  # warm-up: page cache, CPU frequency
  for _ in $(seq "$runs"); do batch "$threads"; done | sort -n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'
}

echo "photos: $photos ($count files), JPEG q75, median of $runs runs"
read -r wall1 busy1 <<<"$(median_batch 1)"
read -r wall2 busy2 <<<"$(median_batch 2)"
awk -v n="$count" -v w1="$wall1" -v b1="$busy1" -v w2="$wall2" -v b2="$busy2" 'BEGIN {
  printf "1 thread : %.2f s, %.2f images/s, overhead %.1f %%\n", w1, n / w1, 100 * (1 - b1 / (w1 * 1000))
  printf "2 threads: %.2f s, %.2f images/s, overhead %.1f %%\n", w2, n / w2, 100 * (1 - b2 / (w2 * 2000))
  printf "parallel efficiency t1 / (2 x t2): %.1f %%\n", 100 * w1 / (2 * w2)
}'

# Peak memory: four 24 MP photos (6000 x 4000) made from the largest photo of the corpus.
big=$(ls -S "$photos"/../jpeg/photo_12mp_*.jpg "$photos"/*.jpg 2>/dev/null | head -1 || true)
if command -v convert >/dev/null && [ -n "$big" ]; then
  mkdir -p "$work/24mp"
  convert "$big" -resize '6000x4000!' -quality 92 "$work/24mp/a.jpg"
  for name in b c d; do cp "$work/24mp/a.jpg" "$work/24mp/$name.jpg"; done
  peak=$(/usr/bin/time -v "$cli" compress --format jpg --quality 75 --threads 2 --out "$work/out24" "$work/24mp" 2>&1 >/dev/null |
         awk -F': ' '/Maximum resident set size/ { print $2 }')
  echo "peak memory, four 24 MP JPEGs with 2 threads: $((peak / 1024)) MiB"
fi
