#!/usr/bin/env bash
# Fails when any executable in the build folder exports a jpeg_* symbol: mozjpeg must stay
# private, or libtiff, gdk-pixbuf and WebKitGTK would call it instead of the system libjpeg.
set -euo pipefail
build=${1:?usage: no_exported_jpeg_symbols.sh BUILD_DIR}
checked=0
failed=0
while IFS= read -r -d '' binary; do
  head -c 4 "$binary" | grep -q $'\x7fELF' || continue
  checked=$((checked + 1))
  exported=$(nm -D --defined-only "$binary" 2>/dev/null | awk '$3 ~ /^jpeg_/ {print $3}' | head -5)
  if [ -n "$exported" ]; then
    echo "$binary exports mozjpeg symbols: $(echo $exported | tr '\n' ' ')"
    failed=1
  fi
done < <(find "$build" -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print0)
for required in quenbly-cli tests/unit_tests; do
  [ -x "$build/$required" ] || { echo "missing $build/$required: build it first"; exit 1; }
done
echo "checked $checked executables"
exit $failed
