#!/usr/bin/env bash
# Upload throughput of the reference service (5,000 writes in transactions of 50, sent one after
# another as the app does) before and after the changes since a base commit, in one run, the
# services taking turns; also this tree with commits that do not wait for the disk
# (synchronous = NORMAL), which shows what durable answers cost.
# Usage: bench/service-upload.sh [base commit]  (default: the merge base with main)
# Environment: ROUNDS (default 3), WRITES (default 5000).
set -euo pipefail
source "$(dirname "$0")/service-versions.sh"
cd "$root/service"
node --import tsx bench/upload.ts before="$versions/before" after="$root/service" after-not-durable="$versions/not-durable"
