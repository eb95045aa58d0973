#!/usr/bin/env bash
# Builds the frame/request decoder fuzzer with clang's libFuzzer and runs it for a bounded time.
# Usage: run_fuzz.sh SOURCE_DIR WORK_DIR SECONDS. Exits 77 (skipped) when clang is missing.
set -euo pipefail
source_dir=$1
work_dir=$2
seconds=$3

clang=$(command -v clang++-16 || true)
if [[ -z $clang ]] || ! ls /usr/lib/llvm-16/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1; then
  echo "SKIP: clang-16 with libFuzzer (clang-16, libfuzzer-16-dev) is not installed"
  exit 77
fi

mkdir -p "$work_dir/corpus" "$work_dir/artifacts" "$work_dir/obj"
sources=(
  "$source_dir/tests/helper/fuzz/frame_fuzzer.cpp"
  "$source_dir/src/platform/xpc/frame_codec.cpp"
  "$source_dir/src/platform/xpc/xpc_message.cpp"
  "$source_dir/src/platform/base64.cpp"
)
flags=(-std=c++20 -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
# One unit includes them all: the JSON library's instrumented code, which every one of them
# uses, is then generated once, which halves the compile. It is rebuilt when a source changed.
unit="$work_dir/obj/frame_fuzzer_all.cpp"
object="$work_dir/obj/frame_fuzzer_all.o"
printf '#include "%s"\n' "${sources[@]}" >"$unit.new"
if ! cmp -s "$unit.new" "$unit"; then mv "$unit.new" "$unit"; else rm "$unit.new"; fi
if [[ ! -e $object || -n $(find "$unit" "$source_dir/src/platform/xpc" \
  "$source_dir/src/platform/error.h" "$source_dir/src/platform/base64.h" \
  "$source_dir/src/platform/base64.cpp" "$source_dir/tests/helper/fuzz" -newer "$object" \
  -print -quit) ]]; then
  "$clang" "${flags[@]}" -I"$source_dir/src" -c "$unit" -o "$object"
fi
"$clang" "${flags[@]}" "$object" -o "$work_dir/frame_fuzzer"

# Seeds (first byte: the read size): a valid request, a reply, a log message, and the shapes a
# hostile client sends: an object packed with keys (one repeated), a repeat nested deeper,
# requests back to back, an over-long grep text, a frame begun and never finished, a header
# over the cap.
header() {
  local n=$1
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n >> 24 & 255)) $((n >> 16 & 255)) \
    $((n >> 8 & 255)) $((n & 255)))"
}
body_frame() {
  header ${#1}
  printf '%s' "$1"
}
frame() {
  printf '\x07'
  body_frame "$1"
}
frame '{"type":"request","id":1,"method":"connectWithPathsWithPathsData:withArguments:completion:","pathsData":"","arguments":"WyJnZXRWZXJzaW9uIl0="}' >"$work_dir/corpus/request"
frame '{"type":"reply","id":1,"reply":["1.0.0"]}' >"$work_dir/corpus/reply"
frame '{"type":"log","method":"logWithStdErr:","text":"enableFirewall"}' >"$work_dir/corpus/log"
many_keys='{"type":"request"'
for ((i = 0; i < 4096; ++i)); do many_keys+=",\"k$i\":0"; done
frame "$many_keys,\"k0\":1}" >"$work_dir/corpus/many-keys"
frame '{"type":"request","id":1,"method":"m","pathsData":{"k":1,"k":2},"arguments":""}' \
  >"$work_dir/corpus/nested-repeat"
request='{"type":"request","id":2,"method":"connectWithPathsWithPathsData:withArguments:completion:","pathsData":"","arguments":"WyJnZXRWZXJzaW9uIl0="}'
{ frame "$request"; body_frame "$request"; body_frame "$request"; } >"$work_dir/corpus/pipelined"
long_text=$(printf '["isVPNFirewallEnabled","%0257d"]' 0 | base64 -w0)
frame "{\"type\":\"request\",\"id\":3,\"method\":\"m\",\"pathsData\":\"\",\"arguments\":\"$long_text\"}" \
  >"$work_dir/corpus/long-grep-text"
{ printf '\x03'; header 196608; printf '{"type":'; } >"$work_dir/corpus/unfinished"
printf '\x01\xff\xff\xff\xff' >"$work_dir/corpus/oversize"

exec "$work_dir/frame_fuzzer" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work_dir/artifacts/" "$work_dir/corpus"
