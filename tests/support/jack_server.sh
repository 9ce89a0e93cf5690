# Starts a JACK server on the dummy driver for a check, under a name of the check's own. Sourced.
#
#   start_check_jack_server NAME PERIOD LOG [DUMMY DRIVER OPTIONS...]
#
# A check shares the machine with a build or other tests, so a client may finish its cycle
# late by far more than a period. An asynchronous server goes on without it and the cycle's
# output is lost: recordings then jump by whole periods and MIDI events go missing. This one
# runs synchronously (-S): each cycle waits until every client has finished, for up to the
# client timeout (-t, 2 s instead of half a second), so no cycle is lost; the dummy driver has
# no sound card to keep in time, so its frame clock only runs slow for a moment. The price:
# a client that dies without leaving the graph (SIGKILL, or a signal it has no handler for)
# stalls the server for ten timeouts, so checks end their clients by the signal each handles
# (stop_in_reverse).
# Clients of a check never start a server of their own (JACK_NO_START_SERVER): one that comes
# too early, or after the server ended, fails at once and says so.
# JACK_REALTIME=1 runs the server real-time, as a musician would.
export JACK_NO_START_SERVER=1

start_check_jack_server() {
    local name=$1 period=$2 log=$3
    shift 3
    local realtime=--no-realtime
    [ "${JACK_REALTIME:-0}" = 1 ] && realtime=--realtime
    jackd -n "$name" $realtime -S -t 2000 -d dummy -r 48000 -p "$period" "$@" >"$log" 2>&1 &
}

# stop_in_reverse ENTRY...: stops the processes a check started, the last started first, and
# waits for each. An entry is a process id, or ID:SIGNAL for a program that quits cleanly on
# another signal than TERM: jack_midi_dump has a handler for INT only, and TERM would kill it
# in the middle of the graph.
stop_in_reverse() {
    local entries=("$@") index entry pid signal
    for ((index = ${#entries[@]} - 1; index >= 0; index--)); do
        entry=${entries[index]}
        pid=${entry%%:*}
        signal=TERM
        [[ $entry == *:* ]] && signal=${entry##*:}
        kill -"$signal" "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# has_port NAME: succeeds when the JACK server has a port of exactly that name (jack_lsp itself
# succeeds whether or not it finds one). JACK 1.9.21's client library can leave a client hung
# for good in jack_client_close when another client comes or goes at that moment (its
# notification thread is cancelled while it holds a lock), as happens while a check waits for
# a new client's port; such a jack_lsp is ended after 10 s, and the next look is another
# jack_lsp. A here-string: grep -q never cuts jack_lsp short (pipefail).
has_port() {
    grep -qxF "$1" <<<"$(timeout -k 2 10 jack_lsp 2>/dev/null || true)"
}
