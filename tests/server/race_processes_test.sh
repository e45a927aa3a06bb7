#!/bin/sh
# race_processes_test.sh BUILD_DIR [restart|lossy] -- a server and
# kestrail-ride clients race one lap of "arena" as processes: two clients on
# a clean network ("restart": one asks for a restart mid-race), or eight
# with 30 % of datagrams lost and 250 ms of lag on the server and every
# client ("lossy"). Every rider finishes; every client's gate times of every
# slot equal the server's; every reliable message of each connection was
# taken once and in order both ways (the counts and hashes of both ends
# match); the server's results.txt holds every rider; a wrong password is
# refused with exit 1.
set -eu
build=$1
mode=${2:-}
clients="Ann Bo"
net=""
restart=""
case "$mode" in
  restart) restart="--restart-at 8" ;;
  lossy) clients="Ann Bo Cy Di Ed Flo Gus Hal"; net="--fake-loss 30 --fake-lag 250" ;;
esac
riders=$(echo $clients | wc -w)
work=$(mktemp -d)
server=""
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$work/server-home"
# The server keeps its results.txt in a home of its own.
# shellcheck disable=SC2086
XDG_DATA_HOME="$work/server-home" "$build/kestrail-server" --port 0 --bind 127.0.0.1 --track arena --laps 1 --start-seconds 5 \
  --wait-riders "$riders" --races 1 --password secret $net > "$work/server.txt" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q "listening on" "$work/server.txt" && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127.0.0.1://p' "$work/server.txt")
[ -n "$port" ] || { cat "$work/server.txt"; exit 1; }

# A wrong password: refused, exit 1, with the server's notice.
# shellcheck disable=SC2086
if "$build/kestrail-ride" --connect "127.0.0.1:$port" --password wrong --name Eve $net > "$work/eve.txt" 2>&1; then
  echo "a wrong password was let in"; cat "$work/eve.txt"; exit 1
fi
grep -q "Wrong password" "$work/eve.txt" || { cat "$work/eve.txt"; exit 1; }

pids=""
first=1
for name in $clients; do
  extra=""
  [ $first = 1 ] && extra=$restart
  first=0
  # shellcheck disable=SC2086
  "$build/kestrail-ride" --connect "127.0.0.1:$port" --password secret --name "$name" $net $extra \
    > "$work/$name.txt" 2>&1 &
  pids="$pids $!"
done
status=0
for p in $pids; do wait "$p" || status=1; done
wait $server || status=1

fail() {
  echo "$1"
  for f in server $clients; do echo "== $f"; grep -v "^t=" "$work/$f.txt" | tail -20; done
  exit 1
}
[ $status -eq 0 ] || fail "a process failed"
grep "^slot=" "$work/server.txt" | sort > "$work/server.slots"
[ "$(wc -l < "$work/server.slots")" -eq "$riders" ] || fail "the server holds times of other than $riders slots"
# Every rider finished: all took the same number of gates, the finish.
[ "$(sed 's/.*gates=\([0-9]*\).*/\1/' "$work/server.slots" | sort -u | wc -l)" -eq 1 ] || fail "not every rider finished"
for name in $clients; do
  grep "^slot=" "$work/$name.txt" | sort > "$work/$name.slots"
  cmp -s "$work/server.slots" "$work/$name.slots" || fail "$name's gate times differ from the server's"
  line=$(grep "^stream " "$work/$name.txt") || fail "$name printed no stream line"
  grep -qx "$line" "$work/server.txt" || fail "$name's reliable messages differ from the server's: $line"
done
# The server's race control wrote the results: a header, then every rider.
results="$work/server-home/Kestrail/results.txt"
[ -f "$results" ] || fail "the server wrote no results.txt"
[ "$(grep -c " | " "$results")" -eq $((riders + 1)) ] || { cat "$results"; fail "results.txt lacks riders"; }
cat "$work/server.slots"
grep "^stream\|^bytes" "$work/server.txt" $(for n in $clients; do echo "$work/$n.txt"; done) | sed "s|$work/||"
