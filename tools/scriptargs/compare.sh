#!/usr/bin/env bash
# compare.sh <scriptargs of the tree before> <scriptargs of this tree> [first seed] [count]:
# runs both over the same seeds and prints the seeds whose lines differ
# (trace hash, the loaded run, blocks left), then a summary.
set -euo pipefail
before="$1"; after="$2"; first="${3:-1}"; count="${4:-300}"
a=$(mktemp); b=$(mktemp)
"$before" "$first" "$count" 2>/dev/null | grep '^seed' > "$a" || true
"$after" "$first" "$count" 2>/dev/null | grep '^seed' > "$b" || true
diff "$a" "$b" || true
echo "seeds: $count; differing lines: $(diff "$a" "$b" | grep -c '^>' || true)"
echo "before: $(grep -c 'goes on' "$a") go on after a load, $(grep -vc 'blocks left 0' "$a") leave blocks or fail"
echo "after:  $(grep -c 'goes on' "$b") go on after a load, $(grep -vc 'blocks left 0' "$b") leave blocks or fail"
rm -f "$a" "$b"
