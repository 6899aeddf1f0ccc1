#!/usr/bin/env bash
# Checks every C++ file of Source/, tests/ and bench/ against .clang-format;
# fails (status 1) with the list of the files that tools/format-apply.sh
# would change.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/format-files.sh
bad=()
for f in "${FORMAT_FILES[@]}"; do
  "$CLANG_FORMAT" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "format-check: ${#bad[@]} of ${#FORMAT_FILES[@]} files differ from .clang-format (run tools/format-apply.sh):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "format-check: ${#FORMAT_FILES[@]} files follow .clang-format"
