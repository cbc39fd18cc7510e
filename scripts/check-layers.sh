#!/usr/bin/env bash
# The tree's one-way dependencies, as includes: kehys at the bottom, then context, then the
# shell, whose folders lean common <- service <- navigation <- lib; run.cpp and main.cpp above
# them; tools, tests, fuzz and bench on top, and nothing below them reaches up into them.
# Prints every include that points the wrong way and fails on any.
set -euo pipefail
cd "$(dirname "$0")/.."

# What a source in each folder may include from the tree, besides its own folder.
rules='
kehys/            kehys/
context/          kehys/ context/
src/common/       kehys/ context/ src/common/
src/service/      kehys/ context/ src/common/ src/service/
src/navigation/   kehys/ context/ src/common/ src/service/ src/navigation/
src/lib/          kehys/ context/ src/common/ src/service/ src/navigation/ src/lib/ src/assets/
src/assets/       kehys/ src/assets/
src/              kehys/ context/ src/
'

git ls-files --cached --others --exclude-standard 'kehys/*' 'context/*' 'src/*' |
  grep -E '\.(cpp|hpp|h)$' | while read -r file; do if [ -f "$file" ]; then echo "$file"; fi; done |
  { xargs grep -HnE '^#include "(kehys|context|src|tools|tests|bench|fuzz)/' || true; } |
  awk -v rules="$rules" '
    BEGIN {
      n = split(rules, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (split(lines[i], fields, " ") < 2) continue
        folders[++count] = fields[1]
        allowed[fields[1]] = substr(lines[i], index(lines[i], fields[2]))
      }
    }
    {
      file = $0; sub(/:.*/, "", file)
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      # The most specific folder that holds the file decides.
      best = ""
      for (i = 1; i <= count; i++)
        if (index(file, folders[i]) == 1 && length(folders[i]) > length(best)) best = folders[i]
      ok = 0
      split(allowed[best], prefixes, " ")
      for (p in prefixes) if (index(target, prefixes[p]) == 1) ok = 1
      if (!ok) { print "layers: " $0 " (" best " may include only " allowed[best] ")"; bad = 1 }
    }
    END { exit bad }
  '
