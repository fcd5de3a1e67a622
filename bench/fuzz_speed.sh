#!/usr/bin/env bash
# Executions per second of the fuzz targets over a frozen corpus, per
# processor second: every input of CORPUS/TARGET is run through the target a
# number of times (libFuzzer's pass over its seed corpus, with -runs=0:
# nothing is mutated, so two builds see exactly the same inputs), one target
# at a time. With two builds, prints both rates and their ratio.
#
#   bench/fuzz_speed.sh CORPUS BUILD [BUILD_BEFORE] [TARGET...]
#
#   CORPUS        a folder with one subfolder per target (pcx, music, obj,
#                 mtl, model, assets), e.g. a copy of FUZZ_WORK/corpus
#   BUILD         a build folder of fuzz/CMakeLists.txt (fuzz_TARGET inside)
#   BUILD_BEFORE  another one to compare with ("-" for none)
#   TARGET        default: every target with a subfolder in CORPUS
#
# Environment: FUZZ_SPEED_SECONDS (about how long each measurement runs,
# default 10; the number of passes is chosen from a first timed pass),
# FUZZ_SPEED_CPU (the core to pin to with taskset, default none),
# FUZZ_SPEED_FUZZ_RUNS (when set: instead of replaying, each build fuzzes from
# the frozen corpus for this many executions, as bench/fuzz.sh runs it: the
# same dictionary, value profile, -seed=1, what it finds going into a scratch
# folder; the rate is executions per processor second, the pass over the
# corpus included. Mutations follow what each build's coverage tells the
# fuzzer, so the two builds run similar inputs, not the same ones).
# FUZZ_SPEED_FUZZ (seconds: also fuzz each target that long from the frozen
# corpus, mutating as bench/fuzz.sh does, the two builds at the same time so
# that they share the machine's load; prints executions per processor second
# while fuzzing, from libFuzzer's final count; default 0, not measured).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: bench/fuzz_speed.sh CORPUS BUILD [BUILD_BEFORE|-] [TARGET...]" >&2
  exit 2
fi
corpus=$1
after=$2
before=${3:--}
shift $(($# >= 3 ? 3 : 2))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in pcx music obj mtl model assets; do
    if [ -d "$corpus/$t" ]; then targets+=("$t"); fi
  done
fi
seconds=${FUZZ_SPEED_SECONDS:-10}
fuzz_runs=${FUZZ_SPEED_FUZZ_RUNS:-}
root=$(cd "$(dirname "$0")/.." && pwd)
pin=()
if [ -n "${FUZZ_SPEED_CPU:-}" ]; then pin=(taskset -c "$FUZZ_SPEED_CPU"); fi

# Runs BINARY over the corpus folder of a target PASSES times; prints the
# processor seconds it took (user and system: on a shared machine the
# wall-clock time also counts the waits for a core).
timed_passes() {
  local binary=$1 folder=$2 passes=$3 dirs=() i times
  for ((i = 0; i < passes; i++)); do dirs+=("$folder"); done
  times=$(mktemp)
  "${pin[@]}" /usr/bin/time -o "$times" -f '%U %S' "$binary" -runs=0 -max_len=70000 -timeout=30 \
    -rss_limit_mb=8192 -use_value_profile=1 "${dirs[@]}" > /dev/null 2>&1 ||
    { echo "fuzz_speed.sh: $binary failed on $folder" >&2; rm -f "$times"; exit 1; }
  tail -1 "$times" | awk '{ print $1 + $2 }'
  rm -f "$times"
}

# Executions per processor second of BINARY fuzzing from FOLDER for
# $fuzz_runs executions.
fuzz_rate() {
  local binary=$1 folder=$2 target=$3 scratch times dict=obj
  case "$target" in pcx | music | assets) dict=$target ;; esac
  scratch=$(mktemp -d)
  times=$(mktemp)
  "${pin[@]}" /usr/bin/time -o "$times" -f '%U %S' "$binary" -runs="$fuzz_runs" -seed=1 -max_len=70000 \
    -timeout=30 -rss_limit_mb=8192 -use_value_profile=1 -dict="$root/fuzz/dict/$dict.dict" \
    -artifact_prefix="$scratch/" "$scratch" "$folder" > /dev/null 2>&1 ||
    { echo "fuzz_speed.sh: $binary failed fuzzing from $folder (findings in $scratch)" >&2; rm -f "$times"; exit 1; }
  echo "$fuzz_runs / $(tail -1 "$times" | awk '{ print $1 + $2 }')" | bc -l | xargs printf '%.0f\n'
  rm -rf "$scratch" "$times"
}

# Executions per second of BINARY over FOLDER, measured for about $seconds.
rate() {
  local binary=$1 folder=$2 inputs once passes took
  if [ -n "$fuzz_runs" ]; then
    fuzz_rate "$binary" "$folder" "$3"
    return
  fi
  inputs=$(find "$folder" -maxdepth 1 -type f | wc -l)
  once=$(timed_passes "$binary" "$folder" 1)
  passes=$(echo "p = $seconds / $once; if (p < 1) p = 1; scale = 0; p / 1" | bc -l)
  took=$(timed_passes "$binary" "$folder" "$passes")
  echo "$inputs * $passes / $took" | bc -l | xargs printf '%.0f\n'
}

# Executions per processor second of BINARY fuzzing for $fuzz_seconds from
# FOLDER (new inputs go to a scratch folder; the frozen corpus is only read).
# Runs in the background; writes the rate to the file OUT.
fuzz_rate_for_seconds() {
  local binary=$1 folder=$2 dict=$3 out=$4 scratch log
  scratch=$(mktemp -d)
  log=$(mktemp)
  "${pin[@]}" /usr/bin/time -o "$out.time" -f '%U %S' "$binary" -max_total_time="$fuzz_seconds" -max_len=70000 \
    -timeout=5 -rss_limit_mb=4096 -use_value_profile=1 -print_final_stats=1 -dict="$dict" \
    -artifact_prefix="$scratch/" "$scratch" "$folder" > "$log" 2>&1 || true
  awk -v t="$(tail -1 "$out.time")" '
    /stat::number_of_executed_units:/ { n = $NF }
    END { split(t, cpu, " "); s = cpu[1] + cpu[2]; if (n > 0 && s > 0) printf "%.0f\n", n / s; else print 0 }
  ' "$log" > "$out"
  rm -rf "$scratch" "$log" "$out.time"
}

dict_of() {
  case "$1" in
    pcx | music | assets) echo "$root/fuzz/dict/$1.dict" ;;
    *) echo "$root/fuzz/dict/obj.dict" ;;
  esac
}

fuzz_seconds=${FUZZ_SPEED_FUZZ:-0}

printf '%-8s %8s %12s %12s %7s\n' target inputs before after ratio
for t in "${targets[@]}"; do
  folder="$corpus/$t"
  inputs=$(find "$folder" -maxdepth 1 -type f | wc -l)
  new=$(rate "$after/fuzz_$t" "$folder" "$t")
  if [ "$before" != "-" ]; then
    old=$(rate "$before/fuzz_$t" "$folder" "$t")
    printf '%-8s %8d %12d %12d %7.1f\n' "$t" "$inputs" "$old" "$new" "$(echo "$new / $old" | bc -l)"
  else
    printf '%-8s %8d %12s %12d %7s\n' "$t" "$inputs" - "$new" -
  fi
done
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "fuzzing, ${fuzz_seconds} s from the frozen corpus, executions per processor second:"
  printf '%-8s %8s %12s %12s %7s\n' target inputs before after ratio
  for t in "${targets[@]}"; do
    folder="$corpus/$t"
    inputs=$(find "$folder" -maxdepth 1 -type f | wc -l)
    rates=$(mktemp -d)
    fuzz_rate_for_seconds "$after/fuzz_$t" "$folder" "$(dict_of "$t")" "$rates/after" &
    if [ "$before" != "-" ]; then fuzz_rate_for_seconds "$before/fuzz_$t" "$folder" "$(dict_of "$t")" "$rates/before" & fi
    wait
    new=$(cat "$rates/after")
    if [ "$before" != "-" ]; then
      old=$(cat "$rates/before")
      printf '%-8s %8d %12d %12d %7.1f\n' "$t" "$inputs" "$old" "$new" "$(echo "$new / ($old + (0 == $old))" | bc -l)"
    else
      printf '%-8s %8d %12s %12d %7s\n' "$t" "$inputs" - "$new" -
    fi
    rm -rf "$rates"
  done
fi
