# Sourced by the service benchmarks that compare versions. Prepares, in a temporary folder
# ($versions, removed on exit), the reference service as of a base commit ($versions/before) and
# this tree's service with commits that do not wait for the disk ($versions/not-durable), both
# using this tree's node_modules. Arguments: the base commit (default: the merge base with main).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
base="${1:-$(git -C "$root" merge-base HEAD main)}"
versions="$(mktemp -d)"
trap 'rm -rf "$versions"' EXIT

mkdir -p "$versions/before" "$versions/not-durable"
git -C "$root" archive "$base" service | tar -x -C "$versions/before" --strip-components=1
cp -r "$root/service/src" "$root/service/package.json" "$versions/not-durable/"
sed -i 's/synchronous = FULL/synchronous = NORMAL/' "$versions/not-durable/src/db.ts"
grep -q 'synchronous = NORMAL' "$versions/not-durable/src/db.ts"
for d in before not-durable; do ln -s "$root/service/node_modules" "$versions/$d/node_modules"; done
echo "before: $(git -C "$root" log -1 --format='%h %s' "$base")"
