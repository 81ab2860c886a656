#!/usr/bin/env bash
# ThreadSanitizer build of the physics, engine, window, renderer and program tests, in build-tsan/ (the other builds
# are not touched), and a run of each of their tests in a process of its own, as ctest runs them.
#
#   tools/tsan.sh [FILTER]   builds, then runs every test of test_physics, test_engine, test_scene, test_winui,
#                            test_render and test_app whose name matches the gtest FILTER (default: all but two long
#                            physics runs, see below), TSAN_JOBS (4) at a time; fails on any test that fails or any
#                            report (a data race, a lock-order inversion, a use of a freed mutex)
#
# Mesa's driver is not instrumented: what happens inside it is suppressed by tools/tsan.supp, and nothing else is.
# The programs the tests start (the demo) are built with the sanitizer too, and their reports fail the test that
# started them through their exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
builddir=$root/build-tsan
filter=${1:-*}
jobs=${TSAN_JOBS:-4}
programs=(test_physics test_engine test_scene test_winui test_render test_app)

if [ ! -f "$builddir/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$builddir" -G Ninja "${launcher[@]}" \
    -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
fi
cmake --build "$builddir" -j "$jobs" --target "${programs[@]}" demo embed_host

# A report ends the process with exit code 66, so that the test fails on it.
# Mesa's softpipe driver: llvmpipe compiles its shaders with LLVM's JIT, whose locks (freed and reused unseen by
# the sanitizer) read as lock-order cycles through our context's lock and fill the sanitizer's table of held locks.
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-softpipe}
export TSAN_OPTIONS="suppressions=$root/tools/tsan.supp exitcode=66 halt_on_error=0 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
logs=$builddir/tsan-logs
rm -rf "$logs"
mkdir -p "$logs"

# Left out of a run without a filter: the longest runs that use no helper thread (a world steps on its caller's
# thread alone unless a test asks for more), which give the sanitizer nothing to check that the short ones do not:
# the two longest physics runs (1.5 and 2.5 minutes on a quiet machine), and the Demo Crane's driven grab and carry,
# minutes of one scene stepped on the test's thread (14 to over 27 minutes each on a busy machine). Every run on
# helper threads (Workers.*, the reruns at any number of threads) stays, and so do the crane's short tests. A filter
# runs whatever it names.
skipped=()
if [ "$filter" = "*" ]; then
  skipped=(SceneBehaviour.TowersOfTenAndTwentyStand SceneBehaviour.PileSettlesWithEveryNumberFinite
    DemoSceneTest.GrabSceneRobotPicksUpTheTopBoxAndCarriesItUnderItsKeys
    DemoSceneTest.GrabSceneRobotCarriesTheTopBoxUnderKeysHeldForAPersonsTimes)
fi

# One line per test: program, test name.
list=$logs/tests.txt
: >"$list"
for program in "${programs[@]}"; do
  "$builddir/bin/$program" --gtest_list_tests --gtest_filter="$filter" | awk -v p="$program" -v skip="${skipped[*]}" '
    BEGIN { n = split(skip, s, " "); for (i = 1; i <= n; ++i) left[s[i]] = 1 }
    /^[^ ]/ { suite = $1 }
    /^  / && !((suite $1) in left) { print p, suite $1 }' >>"$list"
done

# The longest tests of the last run go first, so that none of them starts last and runs on alone; tests without
# a time of their own (new ones) before them all.
times=$builddir/tsan-times.txt
touch "$times"
# (FILENAME, not NR == FNR, tells the files apart: the times of a first run are an empty file.)
awk 'FILENAME == ARGV[1] { t[$1] = $2; next } { print (($2) in t ? t[$2] : 999999), $0 }' "$times" "$list" |
  sort -s -k1,1nr | cut -d' ' -f2- >"$list.ordered"
mv "$list.ordered" "$list"

run_one() {
  local program=$1 name=$2
  local folder=${program#test_}
  local work=$builddir/testrun/$folder
  mkdir -p "$work"
  # A parameterised test's name has slashes: its log stays in the folder of logs.
  local log=$logs/${name//\//_}.log
  local start=$SECONDS
  # Without address-space randomisation: the sanitizer's fixed memory layout must not meet a random mapping.
  if (cd "$work" && setarch "$(uname -m)" -R "$builddir/bin/$program" --gtest_filter="$name") >"$log" 2>&1 &&
    ! grep -q "WARNING: ThreadSanitizer" "$log"; then
    echo "passed $name $((SECONDS - start)) s"
  else
    echo "FAILED $name $((SECONDS - start)) s (log: ${log#$root/})"
  fi
}
export -f run_one
export builddir logs root

results=$logs/results.txt
xargs -r -P "$jobs" -L 1 bash -c 'run_one "$0" "$1"' <"$list" | tee "$results" | grep -v '^passed' || true
# The times of this run order the next one (a test left out of this run keeps its last time).
awk 'FILENAME == ARGV[1] { t[$2] = $3; next } { if (!($1 in t)) t[$1] = $2 } END { for (n in t) print n, t[n] }' \
  "$results" "$times" >"$times.new"
mv "$times.new" "$times"
passed=$(grep -c '^passed' "$results" || true)
failed=$(grep -c '^FAILED' "$results" || true)
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
