#!/usr/bin/env bash
# Checks who may include what. Usage: check_includes.sh SOURCE_ROOT
#  - no file includes with a "../" path;
#  - a file of a component includes only its own headers and the public faces in include/:
#    app, sample and interop reach the suite and the module through include/ alone; the module
#    and the platform keep their internals to themselves. Tests, benchmarks and fuzz harnesses
#    may reach internals (they link the components' objects), but not by "../" paths.
set -euo pipefail
root=$1
cd "$root"
failures=0

while IFS= read -r line; do
    echo "includes with a parent path: $line"
    failures=$((failures + 1))
done < <(grep -rnE '^\s*#\s*include\s*"[^"]*\.\./' --include='*.cpp' --include='*.h' \
             app sample interop module platform include tests bench fuzz || true)

# A header is found when a file of that name lies in one of the folders the component may use.
allowed_header() {
    local header=$1
    shift
    local folder
    for folder in "$@"; do
        [[ -n $(find "$folder" -name "$(basename "$header")" -print -quit) ]] && return 0
    done
    return 1
}

check_component() {
    local component=$1
    shift
    local file header
    while IFS= read -r -d '' file; do
        while IFS= read -r header; do
            if ! allowed_header "$header" "$component" include "$@"; then
                echo "$file includes $header, which is neither its own nor in include/"
                failures=$((failures + 1))
            fi
        done < <(sed -nE 's/^\s*#\s*include\s*"([^"]+)".*/\1/p' "$file")
    done < <(find "$component" \( -name '*.cpp' -o -name '*.h' \) -print0)
}

check_component app sample      # the program runs the sample generator for `qxabak demo`
check_component sample
check_component interop
check_component module
check_component platform

if (( failures )); then
    echo "$failures include(s) reach past a component's face"
    exit 1
fi
echo "every component includes only its own headers and include/"
