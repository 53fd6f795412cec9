#!/usr/bin/env bash
# Initial sync of an account with 10,000 notes (their update rows, 50 notebooks, 500 tags) from the
# reference service into the published web client in headless Chromium; prints rows per second,
# the browser's CPU time, and as a baseline the service streaming the same data on its own.
# Usage: bench/service-initial-sync.sh [number of notes]
# The browser runs with a profile on disk, as the app does. Options by environment: VFS=idb (or
# another storage name of the client, for comparison), PRAGMA="synchronous = NORMAL" (a connection
# setting), TRACE=1 (the client's log with times), PROFILE=file.cpuprofile (CPU profile of the
# page's main thread), JSFLAGS=--prof (V8 flags, e.g. a tick log of every thread, worker included).
set -euo pipefail
cd "$(dirname "$0")/../service"
exec node --import tsx bench/initial-sync.ts "$@"
