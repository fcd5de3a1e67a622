#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/CMakeLists.txt, clang) and runs each of
# them for the same time, all in parallel, one process a target; then prints
# per target the executions, the coverage (edges, "cov:"), the features
# ("ft:"), the corpus size, when the last new edge was found and the
# findings.
#
#   bench/fuzz.sh [SECONDS] [TARGET[:PROCESSES]...]
#   bench/fuzz.sh --report [TARGET...]
#
#   --report  builds and runs nothing: prints the table of the logs in
#             FUZZ_WORK (for processes started by hand, or still running)
#   SECONDS   how long each target runs (default 600)
#   TARGET    pcx, music, obj, mtl, model, assets (default: all six), or
#             msan-pcx, msan-music, msan-obj, msan-mtl, msan-model: the
#             decoders under the memory sanitizer (fuzz_msan_*, built with
#             -DMOONVALE_FUZZ_SANITIZER=memory), which also read the corpus
#             the address-sanitizer target of the same name has grown
#   PROCESSES how many fuzzing processes the target gets (default 1): they
#             share its corpus folder, each taking up what the others add
#             (libFuzzer reloads the folder every second)
#
# Environment: FUZZ_BUILD (the build folder, default build-fuzz), FUZZ_WORK
# (corpora, crash inputs and logs, default FUZZ_BUILD/run), FUZZ_CXX (the
# compiler, default clang++), FUZZ_JOBS (build jobs, default 8), FUZZ_ARGS
# (more libFuzzer options), FUZZ_MSAN_BUILD (the memory sanitizer's build
# folder, default FUZZ_BUILD-msan), FUZZ_RUNS (at most this many executions
# per target, shared out over its processes; default no limit).
#
# Every target reads fuzz/corpus-seed/TARGET and fuzz/corpus-regression/TARGET
# and writes what it finds new into FUZZ_WORK/corpus/TARGET, which is kept
# between runs. The logs are FUZZ_WORK/logs/TARGET.P.log, one per process. A finding (crash, sanitizer report, broken promise of
# fuzz/entries.h, timeout, leak) stops its target and is kept in
# FUZZ_WORK/artifacts/TARGET/; the exit status is then 1. A finding's input
# goes, once fixed, into fuzz/corpus-regression/TARGET/, which the ordinary
# test suite replays (FuzzReplay tests).
#
# Needs clang and libFuzzer (Debian: clang, libclang-rt-14-dev, llvm for the
# symbolizer).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

report_only=0
if [ "${1:-}" = "--report" ]; then
  report_only=1
  seconds=0
else
  seconds=${1:-600}
fi
if [ $# -gt 0 ]; then shift; fi
targets=("$@")
msan=0
if [ ${#targets[@]} -eq 0 ]; then targets=(pcx music obj mtl model assets); fi
case "$seconds" in
  '' | *[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
declare -A processes=()
for i in "${!targets[@]}"; do
  spec=${targets[$i]}
  t=${spec%%:*}
  n=1
  if [ "$t" != "$spec" ]; then n=${spec#*:}; fi
  case "$n" in
    '' | *[!0-9]* | 0) echo "fuzz.sh: PROCESSES must be a whole number above 0, not '$n'" >&2; exit 2 ;;
  esac
  case "$t" in
    pcx | music | obj | mtl | model | assets) ;;
    msan-pcx | msan-music | msan-obj | msan-mtl | msan-model) msan=1 ;;
    *) echo "fuzz.sh: unknown target '$t' (pcx, music, obj, mtl, model, assets, msan-...)" >&2; exit 2 ;;
  esac
  targets[$i]=$t
  processes[$t]=$n
done
runs=${FUZZ_RUNS:-}
case "$runs" in
  '' | *[!0-9]*) if [ -n "$runs" ]; then echo "fuzz.sh: FUZZ_RUNS must be a whole number, not '$runs'" >&2; exit 2; fi ;;
esac

build=${FUZZ_BUILD:-$root/build-fuzz}
work=${FUZZ_WORK:-$build/run}
cxx=${FUZZ_CXX:-clang++}
read -r -a extra <<< "${FUZZ_ARGS:-}"

msan_build=${FUZZ_MSAN_BUILD:-$build-msan}
if [ "$report_only" -eq 0 ]; then
  command -v "$cxx" >/dev/null || { echo "fuzz.sh: $cxx not found (apt-get install clang libclang-rt-14-dev)" >&2; exit 2; }
  cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
  cmake --build "$build" -j "${FUZZ_JOBS:-8}" -- --no-print-directory >/dev/null
  if [ "$msan" -eq 1 ]; then
    cmake -S fuzz -B "$msan_build" -DCMAKE_CXX_COMPILER="$cxx" -DMOONVALE_FUZZ_SANITIZER=memory >/dev/null
    cmake --build "$msan_build" -j "${FUZZ_JOBS:-8}" -- --no-print-directory >/dev/null
  fi
fi

dict_of() {
  case "${1#msan-}" in
    pcx) echo pcx ;;
    music) echo music ;;
    assets) echo assets ;;
    *) echo obj ;;
  esac
}

# Prefixes each line with the time it was written (seconds since 1970), so
# that the lines of processes started at other times compare.
stamp() {
  local line
  while IFS= read -r line; do printf '%d %s\n' "$EPOCHSECONDS" "$line"; done
}

pids=()
for t in "${targets[@]}"; do
  if [ "$report_only" -eq 1 ]; then break; fi
  base=${t#msan-}
  n=${processes[$t]}
  mkdir -p "$work/corpus/$t" "$work/corpus/$base" "$work/artifacts/$t" "$work/logs" "$root/fuzz/corpus-regression/$base"
  binary="$build/fuzz_$t"
  more=()
  if [ "$t" != "$base" ]; then
    binary="$msan_build/fuzz_msan_$base"
    more=("$work/corpus/$base")
  fi
  limit=()
  if [ -n "$runs" ]; then limit=(-runs=$(((runs + n - 1) / n))); fi
  rm -f "$work/logs/$t".*log
  for ((p = 1; p <= n; p++)); do
    log="$work/logs/$t.$p.log"
    (
      "$binary" -max_total_time="$seconds" -max_len=70000 -timeout=5 -rss_limit_mb=4096 \
        -use_value_profile=1 -print_final_stats=1 -dict="$root/fuzz/dict/$(dict_of "$t").dict" \
        -artifact_prefix="$work/artifacts/$t/" "${limit[@]}" "${extra[@]}" \
        "$work/corpus/$t" "${more[@]}" "$root/fuzz/corpus-seed/$base" "$root/fuzz/corpus-regression/$base" 2>&1 |
        stamp > "$log"
    ) &
    pids+=($!)
  done
done
if [ "$report_only" -eq 0 ]; then
  echo "fuzz.sh: ${#targets[@]} target(s) running for ${seconds} s each; logs in $work/logs/" >&2
  for pid in "${pids[@]}"; do wait "$pid" || true; done
fi

status=0
printf '%-10s %12s %7s %7s %13s %10s %11s %s\n' target executions "cov:" "ft:" corpus "last edge" "since edge" findings
for t in "${targets[@]}"; do
  # Executions from the final statistics, summed over the processes;
  # coverage from the last status lines (the most any process saw); the
  # last new edge is when the first process reached that coverage, in
  # seconds since the first line of any of them.
  summary=$(awk '
    / cov: / {
      for (i = 1; i <= NF; i++) {
        if ($i == "cov:") c = $(i + 1) + 0
        if ($i == "ft:") f = $(i + 1) + 0
        if ($i == "corp:") corp = $(i + 1)
      }
      if (c > best[FILENAME]) { best[FILENAME] = c; when[FILENAME] = $1 }
      if (f > ft) ft = f
    }
    { if ($1 + 0 > last) last = $1 + 0; if (first == "" || $1 + 0 < first) first = $1 + 0 }
    /stat::number_of_executed_units:/ { runs += $NF }
    END {
      top = 0; at = 0
      for (p in best) if (best[p] > top || (best[p] == top && when[p] < at)) { top = best[p]; at = when[p] }
      printf "%s %s %s %s %s %s\n", runs ? runs : "?", top ? top : "?", ft ? ft : "?", corp ? corp : "?", at - first, last - first
    }
  ' "$work/logs/$t".*.log)
  read -r executions cov ft corp when last <<< "$summary"
  artifacts=$(find "$work/artifacts/$t" -type f | wc -l)
  reports=$(cat "$work/logs/$t".*.log | grep -c -E 'moonvale (msan )?fuzz|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|WARNING: MemorySanitizer|runtime error:' || true)
  findings=$((artifacts > reports ? artifacts : reports))
  if [ "$findings" -gt 0 ]; then status=1; fi
  printf '%-10s %12s %7s %7s %13s %9ss %10ss %s\n' "$t" "$executions" "$cov" "$ft" "$corp" "$when" $((last - when)) "$findings"
done
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: findings kept in $work/artifacts/; see the logs in $work/logs/" >&2
fi
exit "$status"
