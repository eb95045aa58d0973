#!/usr/bin/env bash
# Writes a dynamic list of the symbols a module leaves for its program to provide: the program
# exports those alone.
# Usage: module_imports.sh OUTPUT MODULE
set -euo pipefail
output="$1"
module="$2"
{
  echo "{"
  nm -D --undefined-only "$module" | awk '{sub(/@.*/, "", $2); print "  " $2 ";"}' | sort -u
  echo "};"
} >"$output.tmp"
mv "$output.tmp" "$output"
