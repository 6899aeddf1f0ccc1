#!/usr/bin/env bash
# Builds a serial LAMMPS with the REAXFF package alone from Debian's source
# package and installs it as $PREFIX/bin/lmp (default /opt/lammps-reaxff). The
# ReaxFF comparison tests run it; without it they skip. Does nothing when the
# binary is there with REAXFF; building needs root. Also installs lammps and
# lammps-data (the ReaxFF parameter files, ffield.reax.cho among them), and
# lmp_serial.exe with this prefix, which hands it the jobs that run ReaxFF.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
PREFIX="${TORVAN_LAMMPS_PREFIX:-/opt/lammps-reaxff}"
WORK="${TORVAN_LAMMPS_WORK:-/var/tmp/lammps-reaxff-build}"
JOBS="${TORVAN_LAMMPS_JOBS:-$(nproc)}"
lmp="$PREFIX/bin/lmp"

# (The help text is read whole: grep -q ending the pipe early would fail it.)
if [ -x "$lmp" ] && grep -q REAXFF <<<"$("$lmp" -h </dev/null 2>/dev/null || true)"; then
  echo "build-lammps-reaxff: $lmp present"
  bash "$here/install-lmp-serial.sh" "$PREFIX"
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  echo "build-lammps-reaxff: run as root to build $lmp" >&2
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive

# Source entries made from the machine's own package sources.
srcs=/etc/apt/sources.list.d/debian.sources
debsrc=/etc/apt/sources.list.d/torvan-deb-src.sources
debsrclist=/etc/apt/sources.list.d/torvan-deb-src.list
updated=0
if [ ! -f "$debsrc" ] && [ ! -f "$debsrclist" ]; then
  if [ -f "$srcs" ]; then
    sed 's/^Types:.*/Types: deb-src/' "$srcs" > "$debsrc"
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$debsrclist"
  fi
  apt-get update -qq
  updated=1
fi
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v dpkg-source >/dev/null || need+=(dpkg-dev)
[ -f /usr/share/lammps/potentials/ffield.reax.cho ] || need+=(lammps-data)
command -v lmp >/dev/null || need+=(lammps)
if [ ${#need[@]} -gt 0 ]; then
  [ $updated = 1 ] || apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

start=$(date +%s)
mkdir -p "$WORK"
cd "$WORK"
if ! ls -d lammps-*/cmake >/dev/null 2>&1; then
  apt-get source -qq lammps >/dev/null
fi
src="$(ls -d lammps-*/ | head -n 1)"
cmake -S "$src/cmake" -B build -DPKG_REAXFF=ON -DBUILD_MPI=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_MPI=ON -DBUILD_OMP=OFF -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS=-O2 -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF \
  -DLAMMPS_MACHINE= -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_FFMPEG=OFF \
  -DWITH_GZIP=OFF >cmake.log 2>&1
cmake --build build -j "$JOBS" >make.log 2>&1
install -D -m 0755 build/lmp "$lmp"
echo "build-lammps-reaxff: built $lmp in $(( $(date +%s) - start )) s"
bash "$here/install-lmp-serial.sh" "$PREFIX"
