#!/usr/bin/env bash
# Builds a serial LAMMPS with the REAXFF package alone from Debian's source
# package and installs it as $PREFIX/bin/lmp (TORVAN_LAMMPS_PREFIX, default
# /opt/lammps-reaxff). The ReaxFF comparison tests run it; without it they
# skip. Does nothing when the binary is there with REAXFF. Any user builds
# into a prefix they can write: the source comes from TORVAN_LAMMPS_SOURCE
# (an unpacked LAMMPS source, the folder that holds cmake/), from an earlier
# run's build folder, or from `apt-get source lammps` (a user can fetch it
# where the machine has deb-src entries). Root is needed only for what is
# missing: as root it adds the deb-src entries and installs the build tools,
# lammps and lammps-data (the ReaxFF parameter files, ffield.reax.cho among
# them); a user is told what to install. Ends by installing lmp_serial.exe
# with this prefix, which hands it the jobs that run ReaxFF.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
PREFIX="${TORVAN_LAMMPS_PREFIX:-/opt/lammps-reaxff}"
root=0
[ "$(id -u)" = 0 ] && root=1
if [ $root = 1 ]; then
  WORK="${TORVAN_LAMMPS_WORK:-/var/tmp/lammps-reaxff-build}"
else
  WORK="${TORVAN_LAMMPS_WORK:-/var/tmp/lammps-reaxff-build-$(id -u)}"
fi
SOURCE="${TORVAN_LAMMPS_SOURCE:-}"
JOBS="${TORVAN_LAMMPS_JOBS:-$(nproc)}"
lmp="$PREFIX/bin/lmp"
say() { echo "build-lammps-reaxff: $*" >&2; }

# (The help text is read whole: grep -q ending the pipe early would fail it.)
if [ -x "$lmp" ] && grep -q REAXFF <<<"$("$lmp" -h </dev/null 2>/dev/null || true)"; then
  echo "build-lammps-reaxff: $lmp present"
  bash "$here/install-lmp-serial.sh" "$PREFIX"
  exit 0
fi
if ! mkdir -p "$PREFIX/bin" 2>/dev/null || [ ! -w "$PREFIX/bin" ]; then
  say "$PREFIX/bin cannot be written: set TORVAN_LAMMPS_PREFIX to a folder of yours (such as $HOME/lammps-reaxff)"
  exit 0
fi
if [ -n "$SOURCE" ]; then
  if [ ! -f "$SOURCE/cmake/CMakeLists.txt" ]; then
    say "TORVAN_LAMMPS_SOURCE=$SOURCE holds no cmake/CMakeLists.txt: name the unpacked LAMMPS source folder"
    exit 1
  fi
  SOURCE="$(cd "$SOURCE" && pwd)"
fi
if ! mkdir -p "$WORK" 2>/dev/null || [ ! -w "$WORK" ]; then
  say "the build folder $WORK cannot be written: set TORVAN_LAMMPS_WORK to a folder of yours"
  exit 1
fi
cd "$WORK"
have_source() { [ -n "$SOURCE" ] || ls -d lammps-*/cmake >/dev/null 2>&1; }
fetchable() { apt-get source --print-uris -qq lammps >/dev/null 2>&1; }

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
# apt-get source unpacks with dpkg-source.
have_source || command -v dpkg-source >/dev/null || need+=(dpkg-dev)
# What the tests and jobs run beside the build, not needed to build it.
extra=()
[ -f /usr/share/lammps/potentials/ffield.reax.cho ] || extra+=(lammps-data)
command -v lmp >/dev/null || extra+=(lammps)

if [ $root = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  updated=0
  if ! have_source && ! fetchable; then
    # Source entries made from the machine's own package sources.
    srcs=/etc/apt/sources.list.d/debian.sources
    debsrc=/etc/apt/sources.list.d/torvan-deb-src.sources
    debsrclist=/etc/apt/sources.list.d/torvan-deb-src.list
    if [ ! -f "$debsrc" ] && [ ! -f "$debsrclist" ]; then
      if [ -f "$srcs" ]; then
        sed 's/^Types:.*/Types: deb-src/' "$srcs" >"$debsrc"
      elif [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$debsrclist"
      fi
    fi
    apt-get update -qq
    updated=1
  fi
  if [ $((${#need[@]} + ${#extra[@]})) -gt 0 ]; then
    [ $updated = 1 ] || apt-get update -qq
    apt-get install -y -qq "${need[@]}" "${extra[@]}" >/dev/null
  fi
else
  if [ ${#extra[@]} -gt 0 ]; then
    say "the tests also need ${extra[*]} (as root: apt-get install ${extra[*]})"
  fi
  if [ ${#need[@]} -gt 0 ]; then
    say "$lmp is not built: install ${need[*]} (as root: apt-get install ${need[*]}), then run this again"
    exit 0
  fi
  if ! have_source && ! fetchable; then
    say "$lmp is not built: apt-get source finds no lammps source (no deb-src entries, or their lists not updated);" \
      "unpack a LAMMPS source and set TORVAN_LAMMPS_SOURCE to its folder, or run this once as root"
    exit 0
  fi
fi

start=$(date +%s)
if [ -n "$SOURCE" ]; then
  src="$SOURCE"
else
  if ! ls -d lammps-*/cmake >/dev/null 2>&1; then
    apt-get source -qq lammps >/dev/null
  fi
  src="$(ls -d lammps-*/ | head -n 1)"
fi
cmake -S "$src/cmake" -B build -DPKG_REAXFF=ON -DBUILD_MPI=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_MPI=ON -DBUILD_OMP=OFF -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS=-O2 -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF \
  -DLAMMPS_MACHINE= -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_FFMPEG=OFF \
  -DWITH_GZIP=OFF >cmake.log 2>&1
cmake --build build -j "$JOBS" >make.log 2>&1
install -D -m 0755 build/lmp "$lmp"
echo "build-lammps-reaxff: built $lmp in $(($(date +%s) - start)) s"
bash "$here/install-lmp-serial.sh" "$PREFIX"
if [ $root = 0 ]; then
  say "lmp_serial.exe and the tests find this build with TORVAN_LAMMPS_PREFIX=$PREFIX in the environment"
fi
