#!/usr/bin/env bash
# Checks that a library defines every id-update export the interop library looks up by name
# (the TRADE_ID_UPDATE_* names of interop_exports.h). Usage: check_trade_id_names.sh LIBRARY HEADER
set -euo pipefail
library=$1
header=$2
[[ -f $library ]] || { echo "no such library: $library" >&2; exit 2; }
mapfile -t names < <(sed -nE 's/^#define TRADE_ID_UPDATE_[A-Z0-9_]+ "([^"]+)".*/\1/p' "$header")
(( ${#names[@]} == 5 )) || { echo "expected 5 names in $header, found ${#names[@]}" >&2; exit 2; }
defined=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }')
missing=0
for name in "${names[@]}"; do
    if ! grep -qxF -- "$name" <<<"$defined"; then
        echo "not exported: $name"
        missing=$((missing + 1))
    fi
done
echo "$(basename "$library"): ${#names[@]} id-update names looked up, $missing missing"
(( missing == 0 ))
