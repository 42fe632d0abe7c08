#!/usr/bin/env bash
# install_test.sh BUILD_DIR
# 1. cmake --install into a scratch prefix; the installed `korval` started in
#    an empty directory must find the installed sample data, reach the main
#    menu and leave with status 0.
# 2. cpack builds the .deb; its dependencies must name the terminal library;
#    unpacked into a scratch root, its `korval` must do the same.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d /tmp/korval-install-XXXXXX)
sock=""
runs=0
trap '[ -n "$sock" ] && tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits until the pane shows a text, at most ~10 s.
wait_for() {
  local text=$1
  for _ in $(seq 100); do
    if tmux -S "$sock" capture-pane -p -t korval 2>/dev/null | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  tmux -S "$sock" capture-pane -p -t korval 2>/dev/null >&2 || true
  fail "timed out waiting for: $text"
}

# run_to_menu COMMAND: starts COMMAND in an empty directory in an 80 x 25
# terminal, passes the picture and the notice, checks the main menu, exits.
run_to_menu() {
  local command=$1 empty="$scratch/empty" status="$scratch/status"
  mkdir -p "$empty"
  rm -f "$status"
  # A socket of its own for every run: a server that is still going away
  # must not meet the next one.
  [ -n "$sock" ] && { tmux -S "$sock" kill-server 2>/dev/null || true; }
  runs=$((runs + 1))
  sock="$scratch/tmux-$runs"
  tmux -S "$sock" new-session -d -s korval -x 80 -y 25 -c "$empty" \
    "$command; echo \$? > '$status'; sleep 30"
  wait_for "Press any key"
  tmux -S "$sock" send-keys -t korval x
  wait_for "SAMPLE DATA"
  tmux -S "$sock" send-keys -t korval x
  wait_for "(M) - Manufacturers"
  wait_for "F1 - Help"
  tmux -S "$sock" send-keys -t korval E
  wait_for "Exit to DOS? Y/N"
  tmux -S "$sock" send-keys -t korval y
  for _ in $(seq 100); do [ -s "$status" ] && break; sleep 0.1; done
  [ -s "$status" ] || fail "$command did not end"
  [ "$(cat "$status")" = 0 ] || fail "$command ended with status $(cat "$status")"
}

# 1. Plain install.
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/korval bin/korval-data libexec/korval/korval share/korval/kor.dat \
         share/korval/indx1.dat share/man/man1/korval.1 share/man/man1/korval-data.1; do
  [ -e "$prefix/$f" ] || fail "install lacks $f"
done
"$prefix/bin/korval-data" check "$prefix/share/korval" >/dev/null 2>&1 \
  || fail "installed sample data does not pass korval-data check"
run_to_menu "$prefix/bin/korval"

# 2. Debian package.
pkgdir="$scratch/pkg"
mkdir -p "$pkgdir"
(cd "$build" && cpack -G DEB -B "$pkgdir" >/dev/null)
deb=$(ls "$pkgdir"/*.deb | head -n 1)
[ -f "$deb" ] || fail "cpack made no .deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q "libncursesw6\|libtinfo6" || fail "package depends on: $depends"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
[ -x "$root/usr/bin/korval" ] || fail "package lacks /usr/bin/korval"
run_to_menu "$root/usr/bin/korval"
echo "install and package: ok"
