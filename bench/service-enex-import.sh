#!/usr/bin/env bash
# ENEX import of the reference service: notes per second and peak memory growth while importing
# a generated export (5,000 notes with a resource each, about 200 MiB), against parsing the same
# file with the streaming XML parser alone in the same run; prints the ratio per round.
# Usage: bench/service-enex-import.sh [notes] [resource KiB]   (quick run: 500 8)
# Environment: ROUNDS (default 1).
set -euo pipefail
cd "$(dirname "$0")/../service"
exec node --import tsx bench/enex-import.ts "$@"
