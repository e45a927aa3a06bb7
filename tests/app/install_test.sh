#!/usr/bin/env bash
# install_test.sh -- "cmake --install" into a fresh prefix gives a game that
# starts from there: the programs, the data under share/kestrail, the desktop
# entry naming the installed program, the icon; the installed game finds its
# data and reaches its main loop under an X server of its own.
# Usage: install_test.sh <cmake> <build dir>
set -euo pipefail
cmake=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" > "$prefix/install.log"

for f in bin/kestrail bin/kestrail-ride bin/kestrail-server share/kestrail/zzzz.saf \
         share/kestrail/kestrail-data.saf share/kestrail/rabbithill.saf share/kestrail/arena.saf \
         share/icons/hicolor/128x128/apps/kestrail.png share/applications/kestrail.desktop; do
  [ -s "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
grep -qx "Exec=$prefix/bin/kestrail" "$prefix/share/applications/kestrail.desktop" ||
  { echo "the desktop entry does not start the installed program"; cat "$prefix/share/applications/kestrail.desktop"; exit 1; }
grep -qx "Icon=kestrail" "$prefix/share/applications/kestrail.desktop" || { echo "no icon named"; exit 1; }

# The installed game, from another folder, with a home folder of its own.
mkdir -p "$prefix/home"
cd "$prefix/home"
export XDG_DATA_HOME="$prefix/home" SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0
unset KT_HOME
xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" "$prefix/bin/kestrail" --track arena --width 320 --height 240 \
  > "$prefix/game.out" 2>&1 &
runner=$!
log="$prefix/home/Kestrail/lastlog.txt"
for _ in $(seq 1 240); do
  if grep -q "Starting the main loop" "$log" 2>/dev/null; then break; fi
  if ! kill -0 $runner 2>/dev/null; then break; fi
  sleep 0.5
done
started=0
grep -q "Starting the main loop" "$log" 2>/dev/null && started=1
game=$(pgrep -f "^$prefix/bin/kestrail" || true)
# SIGTERM: a shell without job control starts background programs with SIGINT ignored.
[ -n "$game" ] && kill -TERM $game
wait $runner || true
if [ $started -ne 1 ]; then
  echo "the installed game never reached its main loop"
  cat "$prefix/game.out"
  [ -f "$log" ] && tail -20 "$log"
  exit 1
fi
echo "installed into $prefix and started"
