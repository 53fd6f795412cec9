#!/usr/bin/env bash
# Initial sync of an account with 10,000 notes (their update rows, 50 notebooks, 500 tags) from the
# reference service into the published web client in headless Chromium; prints rows per second.
# Usage: bench/service-initial-sync.sh [number of notes]
set -euo pipefail
cd "$(dirname "$0")/../service"
exec node --import tsx bench/initial-sync.ts "$@"
