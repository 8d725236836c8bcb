#!/usr/bin/env bash
# A sweep through a real SLURM: a private single-node cluster on this machine
# (munged, slurmctld and slurmd started here, everything under one temporary
# folder), a three-row sweep submitted with --executor slurm --submit, its
# summary compared byte for byte with the local executor's, and so a two-row
# sweep with --replicas 2 (an array of two tasks per row). Then a sweep whose
# array is cancelled (no row may stay "pending") and a request no node can
# satisfy (refused before anything is submitted). Every daemon is stopped by
# its PID at the end, also when a step fails.
#
# Usage: slurm_cluster_test.sh CORVANE_SWEEP CORVANE DATA_DIR
# Exit 77 (skipped) with the reason when SLURM or munge is not installed.
set -u

SWEEP=$1
CORVANE=$2
DATA=$3
PATH=$PATH:/usr/sbin:/sbin

source "$(dirname "${BASH_SOURCE[0]}")/service_test_support.sh"
for program in munged slurmctld slurmd sbatch sinfo squeue scancel scontrol; do
    command -v "$program" >/dev/null || skip "$program is not installed (scripts/setup installs slurm-wlm and munge)"
done
[ "$(id -u)" -eq 0 ] || skip "the private cluster's daemons run as root here, and this is not root"

WORK=$(mktemp -d /tmp/corvane-slurm.XXXXXX)
DAEMONS=()
fail() {
    echo "FAILED: $*"
    for log in slurmctld.log slurmd.log munged.log; do
        [ -f "$WORK/$log" ] && { echo "--- $log (end)"; tail -n 20 "$WORK/$log"; }
    done
    exit 1
}
stop_daemons() {
    # slurmd first, then the controller, then munge: each by its own PID.
    for ((i = ${#DAEMONS[@]} - 1; i >= 0; i--)); do
        stop_by_pid "${DAEMONS[$i]}"
    done
    DAEMONS=()
    rm -rf "$WORK"
}
trap stop_daemons EXIT
trap 'exit 1' INT TERM


# --- munge: its own key, socket and files under $WORK
dd if=/dev/urandom of="$WORK/munge.key" bs=1024 count=1 status=none
chmod 600 "$WORK/munge.key"
munged --foreground --force --key-file="$WORK/munge.key" --socket="$WORK/munge.socket" \
    --pid-file="$WORK/munged.pid" --log-file="$WORK/munged.log" --seed-file="$WORK/munge.seed" \
    >"$WORK/munged.out" 2>&1 &
DAEMONS+=($!)
for _ in $(seq 100); do [ -S "$WORK/munge.socket" ] && break; sleep 0.1; done
[ -S "$WORK/munge.socket" ] || fail "munged did not start: $(cat "$WORK/munged.out")"

# --- slurm.conf for one node, this machine's processors and memory
CPUS=$(nproc)
MEMORY=$(slurmd -C 2>/dev/null | sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p')
[ -n "$MEMORY" ] || MEMORY=1024
mkdir -p "$WORK/state" "$WORK/spool"
export SLURM_CONF="$WORK/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=corvanetest
SlurmctldHost=localhost
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$WORK/munge.socket
StateSaveLocation=$WORK/state
SlurmdSpoolDir=$WORK/spool
SlurmctldPidFile=$WORK/slurmctld.pid
SlurmdPidFile=$WORK/slurmd.pid
SlurmctldLogFile=$WORK/slurmctld.log
SlurmdLogFile=$WORK/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
ReturnToService=2
MinJobAge=600
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$CPUS RealMemory=$MEMORY State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -i -f "$SLURM_CONF" >"$WORK/slurmctld.out" 2>&1 &
DAEMONS+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" >"$WORK/slurmd.out" 2>&1 &
DAEMONS+=($!)

# The node idle: at most a minute.
state=""
for _ in $(seq 120); do
    state=$(sinfo -h -n localhost -o %T 2>/dev/null)
    [ "$state" = "idle" ] && break
    sleep 0.5
done
[ "$state" = "idle" ] || fail "the node is \"$state\", not idle, after a minute"
echo "cluster up: $(sinfo -h -o '%P %c %T')"

# --- the sweep, here and through SLURM
cd "$WORK" || fail "no work folder"
printf 'name,kV,angle,inherent,al,cu,field,photons,formula,rectification,material\r\n' >conditions.csv
printf 'w40,40,12,1,0,0,5,200,birch,constant,water\r\n' >>conditions.csv
printf 't60,60,15,1,0.5,0.05,3,300,tucker,3phase,tissue\r\n' >>conditions.csv
printf 'w80,80,12,2,1,0,4,150,birch,1phase,water\r\n' >>conditions.csv

local_sweep conditions.csv local

# The waiting and the collecting job, for the sweep in folder $1.
wait_for_collecting() {
    local folder=$1 collect pending
    collect=$(sed -n 's/^collect //p' "$folder/.sweep/slurm-jobs.txt" 2>/dev/null)
    [ -n "$collect" ] || fail "$folder/.sweep/slurm-jobs.txt names no collecting job: $(cat "$folder/.sweep/slurm-jobs.txt" 2>/dev/null)"
    for _ in $(seq 600); do
        pending=$(squeue -h -j "$collect" -o %T 2>/dev/null)
        [ -z "$pending" ] && break
        sleep 0.5
    done
    [ -z "$pending" ] || fail "the collecting job $collect is still $pending after 5 minutes"
    local record
    record=$(scontrol -o show job "$collect")
    echo "$(grep -o 'JobState=[A-Z_]*' <<<"$record") $(grep -o ' ExitCode=[0-9:]*' <<<"$record")"
}

# The sweep of table $1 into folder $2 submitted to SLURM (further options
# after), its collecting job waited for and asked to have ended well.
slurm_sweep() {
    local table=$1 folder=$2 ended
    shift 2
    "$SWEEP" --corvane "$CORVANE" --data "$DATA" --executor slurm --submit --partition debug --time 10 \
        "$@" "$table" "$folder" >"$folder.out" 2>&1 || fail "the SLURM sweep $folder: $(cat "$folder.out")"
    cat "$folder.out"
    grep -q '^#SBATCH --partition=debug$' "$folder/sweep.sbatch" || fail "no --partition line in the job script"
    grep -q '^#SBATCH --time=10$' "$folder/sweep.sbatch" || fail "no --time line in the job script"
    grep -q '^array [0-9][0-9]*$' "$folder/.sweep/slurm-jobs.txt" || fail "no array job id kept"
    ended=$(wait_for_collecting "$folder")
    echo "collecting job of $folder: $ended"
    case "$ended" in
    *"JobState=COMPLETED"*"ExitCode=0:0"*) ;;
    *) fail "the collecting job of $folder did not end well: $ended" ;;
    esac
}

slurm_sweep conditions.csv slurm
same_summary local/summary.csv slurm/summary.csv SLURM
echo "summary.csv through SLURM equals the local executor's ($(wc -c <slurm/summary.csv) bytes)"

# --- two rows as two replicas each: four array tasks, merged by the collecting job
head -n 3 conditions.csv >replicas.csv
local_sweep replicas.csv local-replicas --replicas 2
slurm_sweep replicas.csv slurm-replicas --replicas 2
same_summary local-replicas/summary.csv slurm-replicas/summary.csv "SLURM replicas"
replicas_ran slurm-replicas 2 w40 t60
printf 'w40/replica-0\nw40/replica-1\nt60/replica-0\nt60/replica-1\n' | cmp - slurm-replicas/.sweep/tasks.txt ||
    fail "the array's tasks are not the replicas: $(cat slurm-replicas/.sweep/tasks.txt)"
array=$(sed -n 's/^array //p' slurm-replicas/.sweep/slurm-jobs.txt)
completed=$(scontrol -o show job "$array" | grep -c 'JobState=COMPLETED')
[ "$completed" -eq 4 ] || fail "SLURM holds $completed completed tasks of the array $array, not 4: $(scontrol -o show job "$array")"
echo "summary.csv of 2 replicas through SLURM ($completed array tasks) equals the local executor's ($(wc -c <slurm-replicas/summary.csv) bytes)"

# --- an array cancelled at once: every row ends, none stays pending
printf 'name,kV,angle,inherent,al,cu,field,photons,formula,rectification,material\r\n' >long.csv
for row in a b c; do printf '%s,80,12,1,0,0,10,50000000,birch,constant,water\r\n' "$row" >>long.csv; done
"$SWEEP" --corvane "$CORVANE" --data "$DATA" --executor slurm --submit long.csv cancelled >cancelled.out 2>&1
[ $? -eq 0 ] || fail "the sweep to cancel: $(cat cancelled.out)"
array=$(sed -n 's/^array //p' cancelled/.sweep/slurm-jobs.txt)
# Cancelled once a task runs: its run is killed, the others never start.
running=""
for _ in $(seq 120); do
    running=$(squeue -h -r -j "$array" -t RUNNING -o %i 2>/dev/null)
    [ -n "$running" ] && break
    sleep 0.5
done
[ -n "$running" ] || fail "no task of $array ran within a minute"
sleep 1
scancel "$array" || fail "scancel $array"
ended=$(wait_for_collecting cancelled)
case "$ended" in
*"JobState=COMPLETED"*"ExitCode=0:0"*) ;;
*) fail "the collecting job of the cancelled array did not end well: $ended" ;;
esac
column exit_status cancelled/summary.csv
[ "$(grep -c ',failed,' cancelled/summary.csv)" -eq 3 ] || fail "not every cancelled row is failed"
# The task that ran left the record of its killed run (128 + SIGTERM), with its conditions.
column exit_status cancelled/summary.csv | grep -q ',143$' || fail "no row ended by SIGTERM with its record"
column al_mm cancelled/summary.csv | grep -q ',0$' || fail "the killed row's record lost its conditions"
grep -q ',failed,the SLURM task ended without a record,' cancelled/summary.csv ||
    fail "no row names the SLURM task that ended without a record"
grep -q ',pending,' cancelled/summary.csv && fail "a cancelled row is still pending"

# --- a request no node can satisfy is refused before anything is submitted
"$SWEEP" --corvane "$CORVANE" --data "$DATA" --executor slurm --submit --cpus-per-task $((CPUS + 1)) \
    conditions.csv toomany >toomany.out 2>&1
status=$?
[ $status -eq 2 ] || fail "--cpus-per-task $((CPUS + 1)) ended with $status: $(cat toomany.out)"
grep -q "has on any node ($CPUS)" toomany.out || fail "no reason given: $(cat toomany.out)"
[ -e toomany/.sweep/slurm-jobs.txt ] && fail "a job was submitted for toomany"
[ -z "$(squeue -h -o %i)" ] || fail "jobs left in the queue: $(squeue -h)"

echo "PASSED"
exit 0
