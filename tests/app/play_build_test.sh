#!/usr/bin/env bash
# play_build_test.sh -- the build "./dev play" runs makes the game's data as
# well: the track archives land next to the program, so a clean clone's
# first game finds its tracks.
# Usage: play_build_test.sh <dev script> <ninja> <build dir> <program dir>
set -euo pipefail
dev=$1 ninja=$2 build=$3 program_dir=$4
targets=$(awk '/^  play\)/,/;;/' "$dev" | sed -n 's/.*cmake --build .*--target \(.*\)$/\1/p' | head -1)
if [ -z "$targets" ]; then
  echo "the play command builds no named target"
  exit 1
fi
commands=$("$ninja" -C "$build" -t commands $targets)
if ! grep -q -E -- "kestrail-datagen --out $program_dir( |$)" <<<"$commands"; then
  echo "building '$targets' does not write the data next to the program ($program_dir)"
  exit 1
fi
for archive in kestrail-data.saf rabbithill.saf arena.saf; do
  # Captured first: grep -q leaving early would fail ninja's write under pipefail.
  made_by=$("$ninja" -C "$build" -t query "$program_dir/$archive")
  if ! grep -q "CUSTOM_COMMAND" <<<"$made_by"; then
    echo "$archive is not made by the data build"
    exit 1
  fi
done
echo "'$targets' builds the data next to the program"
