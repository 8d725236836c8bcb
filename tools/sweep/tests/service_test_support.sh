# Shared by the tests that start services of their own (a private sshd, a
# private SLURM cluster): sourced, not run.

# Ends the test as skipped (CTest's status 77) with the reason.
skip() {
    echo "SKIPPED: $*"
    exit 77
}

# Stops the process PID: a TERM, up to 5 s for it to end, then a KILL.
stop_by_pid() {
    local pid=$1
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# A TCP port of the loopback that nothing listens on.
free_port() {
    local port
    for _ in $(seq 200); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return
        fi
    done
    fail "no free TCP port"
}

# The sweep of table $1 into folder $2 by the local executor (further options
# after), with the test's SWEEP, CORVANE and DATA.
local_sweep() {
    local table=$1 folder=$2
    shift 2
    "$SWEEP" --corvane "$CORVANE" --data "$DATA" "$@" "$table" "$folder" >"$folder.out" 2>&1 ||
        fail "the local sweep $folder: $(cat "$folder.out")"
}

# Compares a summary with the local executor's, byte for byte.
same_summary() {
    local local_summary=$1 other=$2 what=$3
    cmp "$local_summary" "$other" || {
        diff "$local_summary" "$other"
        fail "the $what summary differs from the local one"
    }
}

# The column NAME of a summary, each line "<name>,<value>" (the column by its
# name in the header; no field of these tests' rows holds a comma).
# A name not in the header gives no line at all.
column() {
    awk -F, -v name="$1" '{ sub(/\r$/, "") } NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i; if (!c) exit; next } { print $1 "," $c }' "$2"
}

# Asks that each ROW of the sweep in FOLDER ran as K replicas: the summary's
# replicas column says K, and FOLDER/ROW/replica-R/ (R from 0 to K-1, no
# more) holds the replica's result and its companion, which states R.
replicas_ran() {
    local folder=$1 k=$2 row r
    shift 2
    for row in "$@"; do
        column replicas "$folder/summary.csv" | grep -qx "$row,$k" ||
            fail "$row of $folder did not run as $k replicas: $(column replicas "$folder/summary.csv")"
        for ((r = 0; r < k; r++)); do
            [ -s "$folder/$row/replica-$r/result.csv" ] || fail "no result in $folder/$row/replica-$r"
            grep -Eq "\"replica\" *: *$r[^0-9]" "$folder/$row/replica-$r/result.json" ||
                fail "the companion in $folder/$row/replica-$r does not state replica $r"
        done
        [ -e "$folder/$row/replica-$k" ] && fail "$folder/$row holds more than $k replicas"
    done
    return 0
}
