#!/usr/bin/env bash
# The README's demo: starts the bundled vCenter simulator on loopback with a fresh test CA, runs
# ombrix-agent --once --hints against it (certificate verified against that CA, password from the
# environment), and stops the simulator. Usage: agent/demo.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: agent/demo.sh BUILD_DIR}
agent=$build/agent/ombrix-agent
vcsim=$build/tests/peers/vcsim/ombrix-vcsim
for program in "$agent" "$vcsim"; do
  [ -x "$program" ] || { echo "demo: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-demo-XXXXXX")
vcsim_pid=
cleanup() {
  # End of input stops the simulator; SIGTERM if it does not go.
  if [ -n "$vcsim_pid" ]; then
    exec {VCSIM[1]}>&- 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$vcsim_pid" 2>/dev/null || break; sleep 0.2; done
    kill "$vcsim_pid" 2>/dev/null || true
    wait "$vcsim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator's model: one datacenter, a cluster of three hosts and a standalone host, two VMs
# on each, one distributed switch with a port group. It writes its CA to $work and prints its URL.
coproc VCSIM { exec "$vcsim" -cert-dir "$work" 2>"$work/vcsim.log"; }
vcsim_pid=$VCSIM_PID
if ! read -r -t 60 url <&"${VCSIM[0]}"; then
  echo "demo: the simulator did not start:" >&2
  cat "$work/vcsim.log" >&2
  exit 1
fi

echo "==> vCenter simulator at $url, its test CA in $work/ca.pem"
echo "==> OMBRIX_PASSWORD=... ombrix-agent --url $url --user user --ca-file $work/ca.pem --once --hints"
OMBRIX_PASSWORD=pass "$agent" --url "$url" --user user --ca-file "$work/ca.pem" --once --hints
