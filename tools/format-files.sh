# The C++ files under the formatter and the clang-format it runs; sourced by
# tools/format-check.sh and tools/format-apply.sh (from the source root).
#
# The style is pinned by .clang-format and by the formatter's major version:
# other versions break some lines differently. CLANG_FORMAT names another
# binary.
FORMAT_MAJOR=14
if [ -z "${CLANG_FORMAT:-}" ]; then
  if command -v "clang-format-$FORMAT_MAJOR" >/dev/null; then CLANG_FORMAT="clang-format-$FORMAT_MAJOR"
  else CLANG_FORMAT=clang-format
  fi
fi
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format: $CLANG_FORMAT not found (apt-get install clang-format-$FORMAT_MAJOR)" >&2
  exit 2
fi
if ! "$CLANG_FORMAT" --version | grep -q "version $FORMAT_MAJOR\."; then
  echo "format: warning: $("$CLANG_FORMAT" --version) is not version $FORMAT_MAJOR; lines may break differently" >&2
fi
mapfile -t FORMAT_FILES < <(find Source tests bench -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
