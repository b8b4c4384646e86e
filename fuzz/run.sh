#!/bin/sh
# run.sh TARGET SECONDS WORKERS [BUILD]: fuzzes TARGET (bmp, ico, jpeg, metafile, png, gif,
# picture) for SECONDS with WORKERS processes in libFuzzer's fork mode, which goes on after a finding.
# The corpus grows in BUILD/corpus/TARGET from the seeds (seeds.sh); findings land in
# BUILD/findings/TARGET as crash-*, timeout-* (an input that takes over 5 s) and oom-* (over
# 2 GiB resident, while the pictures' own ceiling stays at its default of 1 GiB). With
# GLIMMORA_FUZZ_PICTURE_LIMIT_MB set (see init.cpp) the run keeps its corpus and findings in
# corpus/TARGET-small and findings/TARGET-small instead, and starts from the default run's
# corpus as well. TARGET.dict beside this script, if any, is the run's dictionary.
set -eu
target=$1
seconds=$2
workers=$3
root=$(cd "$(dirname "$0")/.." && pwd)
build=${4:-$root/build-fuzz}
run=$target${GLIMMORA_FUZZ_PICTURE_LIMIT_MB:+-small}
mkdir -p "$build/corpus/$run" "$build/findings/$run"
cd "$build/findings/$run"
# A dictionary of the format's tokens, where there is one.
dict=$root/fuzz/$target.dict
[ -f "$dict" ] && set -- -dict="$dict" || set --
# Leaks of the libraries' own process-wide caches are not findings.
LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp"${LSAN_OPTIONS:+:$LSAN_OPTIONS}
export LSAN_OPTIONS
exec "$build/${target}_fuzz" "$@" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$run/" "$build/corpus/$run" "$build/seeds/$target" \
    ${GLIMMORA_FUZZ_PICTURE_LIMIT_MB:+"$build/corpus/$target"}
