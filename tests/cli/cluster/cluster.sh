#!/usr/bin/env bash
# Simulated hosts for MPI jobs over real TCP, on this machine, as root. Each host is a process
# (its keeper) in namespaces of its own: a network namespace with one link, eth0, to a bridge
# in a switch namespace of the cluster's own; a mount namespace with a private /tmp (a tmpfs)
# and its own /etc/hosts; its own host name (h1, h2, ...). Nothing outside these namespaces is
# addressed or changed: the addresses (10.77.0.0/24) exist only inside them, and everything
# the cluster is goes away with its processes.
#
#   cluster.sh check                   why no cluster can be made here (nothing when one can)
#   cluster.sh up DIR HOSTS            makes hosts h1..hHOSTS (one slot each in DIR/hostfile);
#                                      DIR (new or empty) keeps their state
#   cluster.sh on DIR HOST CMD...      runs CMD in HOST's namespaces, in the same folder
#   cluster.sh rsh DIR HOST WORDS...   runs WORDS as a shell command line there (as ssh does;
#                                      what Open MPI's plm_rsh_agent calls, through rsh.sh)
#   cluster.sh cut DIR HOST            drops every packet in and out of HOST (nftables)
#   cluster.sh heal DIR HOST           removes that again
#   cluster.sh delay DIR HOST MS JITTER  delays HOST's link both ways (vde_switch + wirefilter)
#   cluster.sh pids DIR                the processes of jobs on the hosts (not their keepers)
#   cluster.sh down DIR                ends every such process, waits (bounded) until none is left
# A keeper ends by itself once the process that made the cluster (STREAMDET_CLUSTER_OWNER, by
# default the caller of `up`) has gone, so that a test killed half-way leaves no host behind.
# Keep paths: folders under /tmp that the hosts must still see (a build tree under /tmp) are
# named in STREAMDET_CLUSTER_KEEP (separated by ':'); DIR is always kept.
set -euo pipefail

subnet=10.77.0
command=${1:-}
shift || true

die() { echo "cluster.sh: $*" >&2; exit 1; }
keeper() { cat "$dir/$1.pid" 2>/dev/null || die "no host $1 in $dir"; }
# Runs a command in the network namespace of keeper $1.
in_net() { local pid=$1; shift; nsenter --target "$pid" --net -- "$@"; }
# Polls (every 0.1 s, at most $1 tenths) until the command succeeds.
wait_for() {
  local tenths=$1; shift
  for ((i = 0; i < tenths; ++i)); do "$@" && return 0; sleep 0.1; done
  return 1
}
hosts() { sed -n 's/^host //p' "$dir/hosts.list"; }
# Every process in the cluster's network namespaces ($2: host, or all with the switch's),
# as "pid command line".
processes() {
  local file proc net ns namespaces=()
  for file in "$1"/h*.pid "$1"/switch.pid; do
    [[ -e $file ]] || continue
    [[ $2 == host && $file == */switch.pid ]] && continue
    namespaces+=("$(readlink "/proc/$(cat "$file")/ns/net" 2>/dev/null || true)")
  done
  for proc in /proc/[0-9]*; do
    net=$(readlink "$proc/ns/net" 2>/dev/null) || continue
    for ns in "${namespaces[@]}"; do
      if [[ -n $ns && $net == "$ns" ]]; then
        printf '%s %s\n' "${proc#/proc/}" "$(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null | cut -c1-160)"
      fi
    done
  done
}

case $command in
  check)
    ((EUID == 0)) || { echo "simulated hosts need root (network and mount namespaces)"; exit 0; }
    for tool in nsenter unshare ip nft vde_switch wirefilter; do
      command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing (scripts/bootstrap.sh installs it)"; exit 0; }
    done
    unshare --net --mount --uts true 2>/dev/null ||
      { echo "this machine refuses new network and mount namespaces"; exit 0; }
    [[ -c /dev/net/tun ]] || { echo "no /dev/net/tun for the delayed link's taps"; exit 0; }
    exit 0
    ;;
  up)
    dir=$1 count=$2
    owner=${STREAMDET_CLUSTER_OWNER:-$PPID}
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    : >"$dir/hosts.list"
    : >"$dir/hostfile"
    printf '127.0.0.1 localhost\n' >"$dir/hosts"
    for ((n = 1; n <= count; ++n)); do printf '%s.%d h%d\n' "$subnet" "$n" "$n" >>"$dir/hosts"; done
    # The switch: a network namespace holding the bridge.
    setsid unshare --net sh -c 'echo $$ >"$0/switch.pid.new"
      while kill -0 "$1" 2>/dev/null; do sleep 1; done' "$dir" "$owner" </dev/null >/dev/null 2>&1 &
    wait_for 100 test -s "$dir/switch.pid.new" || die "the switch did not start"
    mv "$dir/switch.pid.new" "$dir/switch.pid"
    switch=$(cat "$dir/switch.pid")
    in_net "$switch" ip link add br0 type bridge
    in_net "$switch" ip link set br0 up
    keep="$dir:${STREAMDET_CLUSTER_KEEP:-}"
    for ((n = 1; n <= count; ++n)); do
      host=h$n
      # The keeper: enters its new namespaces, gives itself a private /tmp (bringing back the
      # kept folders under /tmp through the descriptor of the old one), its own /etc/hosts and
      # name, and says it is ready by writing its process number.
      setsid unshare --net --mount --uts --propagation private sh -c '
        dir=$0 host=$1 keep=$2 owner=$3
        hostname "$host"
        exec 3</tmp
        mount -t tmpfs -o mode=1777,size=1g tmpfs /tmp
        IFS=:
        for path in $keep; do
          case $path in /tmp/*)
            mkdir -p "$path"
            mount --no-canonicalize --bind "/proc/$$/fd/3/${path#/tmp/}" "$path";;
          esac
        done
        exec 3<&-
        mount --bind "$dir/hosts" /etc/hosts
        echo $$ >"$dir/$host.pid.new"
        while kill -0 "$owner" 2>/dev/null; do sleep 1; done' "$dir" "$host" "$keep" "$owner" \
        </dev/null >"$dir/$host.log" 2>&1 &
      wait_for 100 test -s "$dir/$host.pid.new" || die "host $host did not start: $(cat "$dir/$host.log")"
      mv "$dir/$host.pid.new" "$dir/$host.pid"
      pid=$(cat "$dir/$host.pid")
      # Its link: one end in the switch, on the bridge; the other its eth0.
      in_net "$switch" ip link add "$host" type veth peer name eth0 netns "$pid"
      in_net "$switch" ip link set "$host" master br0 up
      in_net "$pid" ip link set lo up
      in_net "$pid" ip addr add "$subnet.$n/24" dev eth0
      in_net "$pid" ip link set eth0 up
      # TCP gives up on a peer that stopped answering after 3 s of retransmissions instead of
      # the kernel's 15 minutes, so that Open MPI's daemons see a host that was cut off as lost
      # (and a --rank-timeout of a few seconds still comes first).
      in_net "$pid" sysctl -q -w net.ipv4.tcp_retries2=3
      echo "host $host" >>"$dir/hosts.list"
      echo "$host slots=1" >>"$dir/hostfile"
    done
    # Every host reaches every other one before the cluster is said to be up.
    for host in $(hosts); do
      pid=$(keeper "$host")
      for ((n = 1; n <= count; ++n)); do
        wait_for 50 in_net "$pid" ping -c 1 -W 1 "$subnet.$n" >/dev/null ||
          die "$host does not reach h$n"
      done
    done
    ;;
  on)
    dir=$1 host=$2
    shift 2
    exec nsenter --target "$(keeper "$host")" --net --mount --uts --wd="$PWD" -- "$@"
    ;;
  rsh)
    dir=$1 host=$2
    shift 2
    exec nsenter --target "$(keeper "$host")" --net --mount --uts --wd=/ -- /bin/sh -c "$*"
    ;;
  cut)
    dir=$1 host=$2
    in_net "$(keeper "$host")" nft -f - <<'EOF'
table inet streamdet_cut {
  chain in { type filter hook input priority 0; policy accept; iifname "eth0" drop; }
  chain out { type filter hook output priority 0; policy accept; oifname "eth0" drop; }
}
EOF
    ;;
  heal)
    dir=$1 host=$2
    in_net "$(keeper "$host")" nft delete table inet streamdet_cut
    ;;
  delay)
    # The host's link moves from the bridge to a bridge of its own with tap A; tap B goes on the
    # cluster's bridge; a hub on A and wirefilter between the hub and B delay both directions.
    dir=$1 host=$2 ms=$3 jitter=$4
    switch=$(cat "$dir/switch.pid")
    a=${host}a b=${host}b
    in_net "$switch" ip tuntap add dev "$a" mode tap
    in_net "$switch" ip tuntap add dev "$b" mode tap
    in_net "$switch" ip link add "br$host" type bridge
    in_net "$switch" ip link set "$host" nomaster
    in_net "$switch" ip link set "$host" master "br$host"
    in_net "$switch" ip link set "$a" master "br$host"
    in_net "$switch" ip link set "$b" master br0
    for link in "br$host" "$a" "$b"; do in_net "$switch" ip link set "$link" up; done
    in_net "$switch" vde_switch --daemon --hub --tap "$a" --sock "$dir/vde-$host" \
      </dev/null >"$dir/vde-$host.log" 2>&1
    wait_for 100 test -S "$dir/vde-$host/ctl" || die "vde_switch did not start: $(cat "$dir/vde-$host.log")"
    in_net "$switch" setsid -f sh -c 'sleep infinity | wirefilter -v "$0:tap://$1" -d "$2+$3"' \
      "$dir/vde-$host" "$b" "$ms" "$jitter" </dev/null >"$dir/wirefilter-$host.log" 2>&1
    # The link carries packets again (through the filter) before the delay is said to be on.
    n=${host#h}
    for other in $(hosts); do
      [[ $other == "$host" ]] && continue
      wait_for 100 in_net "$(keeper "$other")" ping -c 1 -W 1 "$subnet.$n" >/dev/null ||
        die "$host is not reached through the delayed link: $(cat "$dir/wirefilter-$host.log")"
    done
    ;;
  pids)
    # The processes of jobs: those in a host's namespaces other than its keeper and its pause.
    dir=$1
    keepers=" $(cat "$dir"/h*.pid 2>/dev/null | tr '\n' ' ')"
    processes "$dir" host | while read -r pid line; do
      parent=$(awk '/^PPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || continue
      # a keeper, or the pause of its watch
      [[ $keepers == *" $pid "* || $keepers == *" $parent "* ]] || printf '%s %s\n' "$pid" "$line"
    done
    ;;
  down)
    dir=$1
    [[ -d $dir ]] || exit 0
    # Every process in the cluster's namespaces, keepers last, then until none is left (the
    # namespaces, their mounts, links, bridge and nftables tables go with their last process).
    for ((round = 0; round < 50; ++round)); do
      left=$(processes "$dir" all | cut -d' ' -f1)
      [[ -z $left ]] && break
      kill -KILL $left 2>/dev/null || true
      sleep 0.1
    done
    [[ -z $(processes "$dir" all) ]] || die "processes stay in the cluster's namespaces: $(processes "$dir" all)"
    rm -rf "$dir"/vde-h* "$dir"/*.pid
    ;;
  *)
    sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2
    exit 2
    ;;
esac
