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

# Compares a summary with the local executor's, byte for byte.
same_summary() {
    local local_summary=$1 other=$2 what=$3
    cmp "$local_summary" "$other" || {
        diff "$local_summary" "$other"
        fail "the $what summary differs from the local one"
    }
}
