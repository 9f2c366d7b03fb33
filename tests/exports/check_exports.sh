#!/usr/bin/env bash
# Lists the dynamic exports of a shared library and fails on any that its public headers do not
# declare. Usage: check_exports.sh LIBRARY HEADER_FOLDER...
#
# An export is declared when the name it is known by (a function's or object's own name, a
# class's name for its members, type information and virtual tables) appears in a header of the
# folders given. Instantiations of the standard library that the compiler emits into every
# library (std::, __gnu_cxx::), type information of function types and the linker's own symbols
# are not the library's face and are left out.
set -euo pipefail
library=$1
shift
[[ -f $library ]] || { echo "no such library: $library" >&2; exit 2; }
headers=()
for folder in "$@"; do
    while IFS= read -r -d '' header; do headers+=("$header"); done < <(find "$folder" -name '*.h' -print0)
done
(( ${#headers[@]} )) || { echo "no headers in: $*" >&2; exit 2; }

# The qualified name a demangled symbol is known by (the last part is what a header declares).
name_of() {
    local symbol=$1
    symbol=${symbol#typeinfo name for }
    symbol=${symbol#typeinfo for }
    symbol=${symbol#vtable for }
    symbol=${symbol#VTT for }
    symbol=${symbol#non-virtual thunk to }
    symbol=${symbol#guard variable for }
    symbol=${symbol%%(*}                                  # parameters
    symbol=$(sed -E ':a; s/<[^<>]*>//; ta; s/\[abi:[^]]*\]//g' <<<"$symbol")  # template arguments, ABI tags
    symbol=${symbol##* }                                  # a return type before the name
    local last=${symbol##*::}
    if [[ $last == operator* && $symbol == *::* ]]; then  # a member operator: its class
        symbol=${symbol%::*}
    fi
    symbol=${symbol/\~/}                                  # a destructor: its class
    printf '%s\n' "$symbol"
}

exports=0
undeclared=0
while read -r mangled; do
    case $mangled in _init | _fini | _edata | _end | __bss_start) continue ;; esac
    demangled=$(c++filt "$mangled")
    # Type information of a function type (what std::function keeps of the callables it holds)
    # names no declaration of the library.
    case $demangled in "typeinfo for "*"("* | "typeinfo name for "*"("*) continue ;; esac
    name=$(name_of "$demangled")
    case $name in std::* | __gnu_cxx::*) continue ;; esac
    exports=$((exports + 1))
    name=${name##*::}
    if [[ -z $name ]] || ! grep -qwF -- "$name" "${headers[@]}"; then
        echo "undeclared export: $demangled"
        undeclared=$((undeclared + 1))
    fi
done < <(nm -D --defined-only "$library" | awk 'NF == 3 { print $3 }' | sort -u)

echo "$(basename "$library"): $exports exports, $undeclared undeclared"
(( undeclared == 0 ))
