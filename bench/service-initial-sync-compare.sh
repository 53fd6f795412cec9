#!/usr/bin/env bash
# The initial-sync benchmark (bench/service-initial-sync.sh) from the reference service before
# and after the changes since a base commit, and from this tree without durable commits, in
# turns within one run; prints the medians and ratios.
# Usage: bench/service-initial-sync-compare.sh [base commit] [notes]
# Environment: ROUNDS (default 2), and those of bench/service-initial-sync.sh.
set -euo pipefail
source "$(dirname "$0")/service-versions.sh"
cd "$root/service"
COMPARE="before=$versions/before after=$root/service after-not-durable=$versions/not-durable" \
  node --import tsx bench/initial-sync.ts "${2:-10000}"
