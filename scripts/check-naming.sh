#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the names of constants (kName: constexpr variables, namespace-scope, class
# and static constants) with clang-tidy's readability-identifier-naming check, as
# .clang-tidy sets it, over every source file of our own that the build compiles.
# It reads the compile commands of a configured build directory (the staged module
# headers included); generated files (moc) and other build directories are skipped.
# Prints each offending name once, at its declaration, and fails when there is one.
#
#   scripts/check-naming.sh [BUILD_DIR [JOBS]]     # default: build, all processors
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
jobs=${2:-$(nproc)}
[[ $build = /* ]] || build=$root/$build
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "check-naming: JOBS wants a number" >&2; exit 2; }
database=$build/compile_commands.json
[[ -f $database ]] || { echo "check-naming: no $database (configure the build first)" >&2; exit 2; }
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
[[ -n $tidy ]] || { echo "check-naming: clang-tidy is missing (scripts/install-deps.sh)" >&2; exit 2; }
build=$(cd "$build" && pwd)

# Our own sources: below the root, in no build directory (build, build-asan, ...).
mapfile -t sources < <(python3 - "$database" "$root" <<'EOF'
import json, os, sys
database, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    inside = os.path.relpath(path, root)
    if inside.startswith("..") or inside.split(os.sep)[0].startswith("build") or path in seen:
        continue
    seen.add(path)
    print(path)
EOF
)
[[ ${#sources[@]} -gt 0 ]] || { echo "check-naming: $database lists no sources of ours" >&2; exit 2; }

# Headers count when they are ours: in the tree or staged for a module (a link to one).
escape() { sed 's/[][\.*^$+?(){}|]/\\&/g' <<< "$1"; }
header_filter="^($(escape "$root")/(src|host|tests|bench|fuzz|packaging)|$(escape "$build")/module-headers)/"

# One output file per source, so parallel runs never mix their lines.
outputs=$(mktemp -d)
trap 'rm -rf "$outputs"' EXIT
export tidy build header_filter outputs
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P "$jobs" bash -c '"$tidy" -p "$build" --quiet --use-color=false \
    --header-filter="$header_filter" "$1" > "$outputs/$(md5sum <<< "$1" | cut -c1-32)" 2>&1 ||
    echo "$1" >> "$outputs/failed.list"' check-naming

# Each diagnostic once, at the real file (a staged header is a link), relative to the root.
findings=$({ cat "$outputs"/* | grep -E '^/[^ ]+:[0-9]+:[0-9]+: (error|warning):' || true; } |
  while IFS=: read -r file line column message; do
    real=$(realpath -m "$file")
    echo "${real#"$root"/}:$line:$column:$message"
  done | sort -u)
if [[ -n $findings ]]; then
  echo "$findings"
  names=$(grep -c '\[readability-identifier-naming' <<< "$findings" || true)
  others=$(($(wc -l <<< "$findings") - names))
  ((names == 0)) || echo "check-naming: $names name(s) to fix; constants are kName (README, Naming and style)" >&2
  ((others == 0)) || echo "check-naming: $others error(s) reading the sources; is $build configured afresh?" >&2
  exit 1
fi
if [[ -s $outputs/failed.list ]]; then
  echo "check-naming: clang-tidy failed on:" >&2
  cat "$outputs/failed.list" >&2
  exit 1
fi
echo "check-naming: ${#sources[@]} files, every constant named kName"
