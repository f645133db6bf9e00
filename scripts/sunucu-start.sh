# Sourced by scripts that need the reference game server on loopback:
#   start_sunucu SERVER DIR
# starts SERVER on a free port with its database and output in DIR, waits
# for its listening line, and sets server_pid and base (http://127.0.0.1:PORT).
# Returns non-zero, with the server's error output on stderr, when it does
# not come up within ten seconds. The caller stops it (kill "$server_pid").
start_sunucu() {
  local server=$1 dir=$2 port=""
  "$server" --port 0 --veritabani "$dir/raporlar.db" >"$dir/server.out" 2>"$dir/server.err" &
  server_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's|^ostriva-sunucu dinliyor: http://127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$dir/server.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    cat "$dir/server.err" >&2
    return 1
  fi
  base="http://127.0.0.1:$port"
}
