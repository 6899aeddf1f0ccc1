#!/usr/bin/env bash
# Formats every C++ file of Source/, tests/ and bench/ in place with
# .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/format-files.sh
"$CLANG_FORMAT" --style=file -i "${FORMAT_FILES[@]}"
echo "format-apply: ${#FORMAT_FILES[@]} files formatted"
