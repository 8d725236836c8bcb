#!/usr/bin/env bash
# A sweep through GNU parallel on "another machine": a private sshd on a free
# localhost port with its own host key, root let in by a key made for this
# test only, GNU parallel's login file naming it. The summary of the sweep
# with the files in place and of the sweep with --transfer (rsync) are
# compared byte for byte with the local executor's, and so are those of a
# two-row sweep with --replicas 2, OUTDIR shared (each replica a job of its
# own), of a one-row sweep with --replicas 2 and --transfer, and of that row
# forced by the table's column. The
# sshd is stopped by its PID at the end, also when a step fails.
#
# Usage: parallel_ssh_test.sh CORVANE_SWEEP CORVANE DATA_DIR
# Exit 77 (skipped) with the reason when a program it needs is missing.
set -u

SWEEP=$1
CORVANE=$2
DATA=$3
PATH=$PATH:/usr/sbin:/sbin

source "$(dirname "${BASH_SOURCE[0]}")/service_test_support.sh"
for program in sshd ssh ssh-keygen rsync parallel; do
    command -v "$program" >/dev/null ||
        skip "$program is not installed (scripts/setup installs openssh-server, openssh-client, rsync and parallel)"
done
[ "$(id -u)" -eq 0 ] || skip "the private sshd lets in root by key, and this is not root"

WORK=$(mktemp -d /tmp/corvane-ssh.XXXXXX)
SSHD=""
fail() {
    echo "FAILED: $*"
    [ -f "$WORK/sshd.log" ] && { echo "--- sshd.log (end)"; tail -n 20 "$WORK/sshd.log"; }
    exit 1
}
stop_sshd() {
    if [ -n "$SSHD" ]; then
        stop_by_pid "$SSHD"
        SSHD=""
    fi
    rm -rf "$WORK"
}
trap stop_sshd EXIT
trap 'exit 1' INT TERM


PORT=$(free_port)
ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key" || fail "no host key"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/client_key" || fail "no client key"
cp "$WORK/client_key.pub" "$WORK/authorized_keys"
chmod 600 "$WORK/authorized_keys"
cat >"$WORK/sshd_config" <<EOF
Port $PORT
ListenAddress 127.0.0.1
HostKey $WORK/host_key
PidFile $WORK/sshd.pid
AuthorizedKeysFile $WORK/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AcceptEnv LANG LC_*
EOF
cat >"$WORK/ssh_config" <<EOF
Host corvane-remote
    HostName 127.0.0.1
    Port $PORT
    User root
    IdentityFile $WORK/client_key
    IdentitiesOnly yes
    StrictHostKeyChecking no
    UserKnownHostsFile $WORK/known_hosts
    BatchMode yes
    LogLevel ERROR
EOF
# The folder sshd needs for its unprivileged child.
mkdir -p /run/sshd
"$(command -v sshd)" -D -e -f "$WORK/sshd_config" >"$WORK/sshd.log" 2>&1 &
SSHD=$!

# Logged in by key: at most 30 seconds.
for _ in $(seq 60); do
    ssh -F "$WORK/ssh_config" corvane-remote true 2>/dev/null && break
    kill -0 "$SSHD" 2>/dev/null || fail "sshd ended"
    sleep 0.5
done
ssh -F "$WORK/ssh_config" corvane-remote true || fail "no login by key on port $PORT"
# The remote shell's PATH need not hold the programs: the sweep passes its own.
echo "sshd on 127.0.0.1:$PORT, logged in as $(ssh -F "$WORK/ssh_config" corvane-remote whoami)"

cd "$WORK" || fail "no work folder"
printf 'name,kV,angle,inherent,al,cu,field,photons,formula,rectification,material\r\n' >conditions.csv
printf 'w40,40,12,1,0,0,5,200,birch,constant,water\r\n' >>conditions.csv
printf 't60,60,15,1,0.5,0.05,3,300,tucker,3phase,tissue\r\n' >>conditions.csv
printf 'w80,80,12,2,1,0,4,150,birch,1phase,water\r\n' >>conditions.csv
local_sweep conditions.csv local

# GNU parallel's login file: one job at a time on the machine, through the
# test's own ssh configuration.
echo "1/ssh -F $WORK/ssh_config corvane-remote" >logins

# The sweep of table $2 into folder $3 by GNU parallel on the login file's
# machine, OUTDIR shared or (mode $1 "transfer") with --transfer, further
# options after $4, the number of jobs GNU parallel's job log must show run
# on the remote login (one line per row or replica).
parallel_sweep() {
    local mode=$1 table=$2 folder=$3 jobs=$4 status extra=()
    shift 4
    [ "$mode" = transfer ] && extra=(--transfer)
    # With --transfer corvane-sweep and Corvane are found in the PATH passed on.
    PATH="$(dirname "$SWEEP"):$PATH" "$SWEEP" --corvane "$CORVANE" --data "$DATA" --executor parallel \
        --sshloginfile logins "${extra[@]}" "$@" "$table" "$folder" >"$folder.out" 2>&1
    status=$?
    [ $status -eq 0 ] || fail "the $folder sweep ended with $status: $(cat "$folder.out"; cat "$folder/.sweep/parallel.log" 2>/dev/null)"
    [ "$(grep -c 'corvane-remote' "$folder/.sweep/parallel.joblog")" -eq "$jobs" ] ||
        fail "GNU parallel's job log of $folder: $(cat "$folder/.sweep/parallel.joblog")"
}

for mode in shared transfer; do
    parallel_sweep "$mode" conditions.csv "$mode" 3
    same_summary local/summary.csv "$mode/summary.csv" "$mode"
    echo "$mode: summary.csv over ssh equals the local executor's ($(wc -c <"$mode/summary.csv") bytes)"
done
# The transferred rows came back whole, and the remote scratch was cleaned.
[ -f transfer/w80/result.json ] || fail "no result came back"

# --- two rows as two replicas each, every replica a job on the remote login,
# OUTDIR shared
head -n 3 conditions.csv >replicas.csv
local_sweep replicas.csv local-replicas --replicas 2
parallel_sweep shared replicas.csv shared-replicas 4 --replicas 2
same_summary local-replicas/summary.csv shared-replicas/summary.csv "shared replicas"
replicas_ran shared-replicas 2 w40 t60
for task in w40/replica-0 w40/replica-1 t60/replica-0 t60/replica-1; do
    grep -Eq "corvane-remote.*--run-row.*[ /]$task( |\$)" shared-replicas/.sweep/parallel.joblog ||
        fail "no job of $task in GNU parallel's job log: $(cat shared-replicas/.sweep/parallel.joblog)"
done
echo "shared: summary.csv of 2 replicas over ssh equals the local executor's ($(wc -c <shared-replicas/summary.csv) bytes)"

# --- one row as two replicas with --transfer: each replica's conditions go
# out and its records come back by rsync, to be merged here (one row only,
# for the time each job's ssh and rsync take)
head -n 2 conditions.csv >replica-transfer.csv
local_sweep replica-transfer.csv local-replica-transfer --replicas 2
parallel_sweep transfer replica-transfer.csv transfer-replicas 2 --replicas 2
same_summary local-replica-transfer/summary.csv transfer-replicas/summary.csv "transferred replicas"
replicas_ran transfer-replicas 2 w40
echo "transfer: summary.csv of 2 replicas over ssh equals the local executor's ($(wc -c <transfer-replicas/summary.csv) bytes)"

# --- a row forced by the table's column, as two replicas with --transfer:
# the plan goes out with each replica's files, and its --run-row finds the
# row's flag there as it does in OUTDIR
printf 'name,kV,angle,inherent,al,cu,field,photons,formula,rectification,material,forced\r\n' >forced.csv
printf 'w40,40,12,1,0,0,5,200,birch,constant,water,yes\r\n' >>forced.csv
local_sweep forced.csv local-forced --replicas 2
parallel_sweep transfer forced.csv transfer-forced 2 --replicas 2
same_summary local-forced/summary.csv transfer-forced/summary.csv "transferred forced replicas"
for r in 0 1; do
    grep -q '"forcedScatter"' "transfer-forced/w40/replica-$r/result.json" ||
        fail "replica $r of the forced row ran without forced detection"
done
column dose_source transfer-forced/summary.csv | grep -qx "w40,forced detection" ||
    fail "the forced row's dose_source: $(column dose_source transfer-forced/summary.csv)"
echo "transfer: a forced row's replicas over ssh ran forced, summary equal to the local executor's"

echo "PASSED"
exit 0
