#!/usr/bin/env bash
# The C++ habits CI holds the tree to: includes that point down the layers only
# (scripts/check-layers.sh), every tracked source formatted as .clang-format says, and the
# program's and the tools' sources free of .clang-tidy's findings. The tidy pass reads the
# default build's compile commands and generated headers, so it runs after that build.
#   scripts/lint.sh            every check
#   scripts/lint.sh format     the layer and format checks only (seconds)
#   scripts/lint.sh --fix      rewrite the sources in place instead of checking the format
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
what=${1:-all}

# One version for everyone: formatting differs between releases.
format=clang-format-19
tidy=run-clang-tidy-19

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h')

if [ "$what" = --fix ]; then
  "$format" -i "${sources[@]}"
  exit 0
fi

"$here/scripts/check-layers.sh"

if ! "$format" --dry-run --Werror "${sources[@]}"; then
  echo "lint: sources not formatted; scripts/lint.sh --fix rewrites them" >&2
  exit 1
fi
[ "$what" = format ] && exit 0

if [ ! -f build/default/compile_commands.json ]; then
  echo "lint: build/default/compile_commands.json is missing; run scripts/build.sh default first" >&2
  exit 1
fi
# Tests and benchmarks are left out: their frameworks' macros are most of what tidy would say.
"$tidy" -p build/default -j "$(nproc)" -quiet "^$here/(kehys|src|context|tools)/" >build/lint-tidy.log 2>&1 ||
  {
    grep -E -A3 "(error|warning):" build/lint-tidy.log | grep -v "warnings generated" >&2 || cat build/lint-tidy.log >&2
    echo "lint: clang-tidy found the above (full output in build/lint-tidy.log)" >&2
    exit 1
  }
echo "lint: layers, format and tidy clean"
