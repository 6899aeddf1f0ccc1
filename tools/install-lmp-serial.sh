#!/usr/bin/env bash
# Installs tools/lmp_serial.exe as /usr/local/bin/lmp_serial.exe with the
# prefix of the REAXFF build written in: $1, else $TORVAN_LAMMPS_PREFIX, else
# /opt/lammps-reaxff. An identical installed file is left alone; where the
# folder cannot be written (no root) it says so and changes nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="${1:-${TORVAN_LAMMPS_PREFIX:-/opt/lammps-reaxff}}"
dest=/usr/local/bin/lmp_serial.exe
# The prefix stands in single quotes in the script.
if ! [[ "$prefix" =~ ^/[A-Za-z0-9._+/-]*$ ]]; then
  echo "install-lmp-serial: the prefix $prefix is not a plain absolute path; $dest is not changed" >&2
  exit 1
fi
text="$(sed "s|^prefix='.*'\$|prefix='$prefix'|" "$here/lmp_serial.exe")"
if [ -f "$dest" ] && [ "$(cat "$dest")" = "$text" ]; then exit 0; fi
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT
printf '%s\n' "$text" >"$tmp"
if ! install -m 0755 "$tmp" "$dest" 2>/dev/null; then
  echo "install-lmp-serial: $dest cannot be written; copy tools/lmp_serial.exe into a folder on PATH" >&2
  exit 0
fi
echo "install-lmp-serial: installed $dest (REAXFF build: $prefix/bin/lmp)"
