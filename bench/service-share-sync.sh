#!/usr/bin/env bash
# A notebook of 2,000 notes shared with a second account whose replica is open in headless Chromium:
# time from accepting the invitation to the last shared note in the replica, against the same
# account's initial sync of 2,000 notes of its own in the same run; prints the ratio per round and
# the median. Usage: bench/service-share-sync.sh [number of notes]; ROUNDS=n (default 3).
set -euo pipefail
cd "$(dirname "$0")/../service"
exec node --import tsx bench/share-sync.ts "$@"
