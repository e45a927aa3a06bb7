#!/bin/sh
# race_processes_test.sh BUILD_DIR [restart] -- a server and two
# kestrail-ride clients race one lap of "arena" as processes (with
# "restart", one asks for a restart mid-race); every client's gate times of
# every slot equal the server's, and a wrong password is refused with exit 1.
set -eu
build=$1
restart=""
[ "${2:-}" = restart ] && restart="--restart-at 8"
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/home"
mkdir -p "$XDG_DATA_HOME"
"$build/kestrail-server" --port 0 --bind 127.0.0.1 --track arena --laps 1 --start-seconds 5 \
  --wait-riders 2 --races 1 --password secret > "$work/server.txt" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q "listening on" "$work/server.txt" && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127.0.0.1://p' "$work/server.txt")
[ -n "$port" ] || { cat "$work/server.txt"; exit 1; }

# A wrong password: refused, exit 1, with the server's notice.
if "$build/kestrail-ride" --connect "127.0.0.1:$port" --password wrong --name Eve > "$work/eve.txt" 2>&1; then
  echo "a wrong password was let in"; cat "$work/eve.txt"; exit 1
fi
grep -q "Wrong password" "$work/eve.txt" || { cat "$work/eve.txt"; exit 1; }

"$build/kestrail-ride" --connect "127.0.0.1:$port" --password secret --name Ann $restart > "$work/ann.txt" 2>&1 &
ann=$!
"$build/kestrail-ride" --connect "127.0.0.1:$port" --password secret --name Bo > "$work/bo.txt" 2>&1 &
bo=$!
status=0
wait $ann || status=1
wait $bo || status=1
wait $server || status=1
for f in server ann bo; do grep "^slot=" "$work/$f.txt" | sort > "$work/$f.slots"; done
if [ $status -ne 0 ] || [ ! -s "$work/server.slots" ] || [ "$(wc -l < "$work/server.slots")" -ne 2 ] ||
   ! cmp -s "$work/server.slots" "$work/ann.slots" || ! cmp -s "$work/server.slots" "$work/bo.slots"; then
  for f in server ann bo; do echo "== $f"; grep -v "^t=" "$work/$f.txt" | tail -20; done
  exit 1
fi
cat "$work/server.slots"
grep "^reliable_sent\|^bytes" "$work/ann.txt" "$work/bo.txt"
