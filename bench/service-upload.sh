#!/usr/bin/env bash
# Upload throughput of the reference service (5,000 writes in transactions of 50, sent one after
# another as the app does) before and after the changes since a base commit, in one run with
# alternating rounds; also this tree with commits that do not wait for the disk
# (synchronous = NORMAL), which shows what durable answers cost.
# Usage: bench/service-upload.sh [base commit]  (default: the merge base with main)
# Environment: ROUNDS (default 3), WRITES (default 5000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="${1:-$(git -C "$root" merge-base HEAD main)}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/before" "$work/normal"
git -C "$root" archive "$base" service | tar -x -C "$work/before" --strip-components=1
cp -r "$root/service/src" "$root/service/package.json" "$work/normal/"
sed -i 's/synchronous = FULL/synchronous = NORMAL/' "$work/normal/src/db.ts"
grep -q 'synchronous = NORMAL' "$work/normal/src/db.ts"
for d in before normal; do ln -s "$root/service/node_modules" "$work/$d/node_modules"; done

echo "before: $(git -C "$root" log -1 --format='%h %s' "$base")"
cd "$root/service"
node --import tsx bench/upload.ts before="$work/before" after="$root/service" after-not-durable="$work/normal"
