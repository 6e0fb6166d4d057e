#!/usr/bin/env bash
# Sets up, checks the source format, builds and runs every test: the normal build (warnings as errors) with a check of
# its Debian package, the AddressSanitizer + UndefinedBehaviorSanitizer build, the
# ThreadSanitizer build of the core tests and the soak, and a short run of each fuzzer.
# Set VT_QUICK=1 to run the normal build and the package check only. Each stage prints how long
# it took ("== ... took N s"), and the run its whole time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen

stage_name="" stage_start=$SECONDS
stage() {
  [ -n "$stage_name" ] && echo "== $stage_name took $((SECONDS - stage_start)) s"
  stage_name="$1" stage_start=$SECONDS
  [ -n "$stage_name" ] && echo "== $stage_name"
  return 0
}

stage "source format (clang-format, .clang-format)"
# Every C++ file as clang-format writes it; `clang-format -i FILE` mends one that is not.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
else
  find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run -Werror
fi

stage "build and test (warnings as errors)"
# Built hardened as the package is, so the package check that follows rebuilds nothing.
BUILD_DIR=build scripts/build.sh -DVT_HARDEN=ON
mkdir -p build
ctest --test-dir build --output-on-failure -j"$(nproc)" | tee build/ctest.log
count() { sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -1; }
normal="$(count build/ctest.log)"

stage "Debian package (build, lintian, unpacked tool on the simulator)"
BUILD_DIR=build scripts/check-package.sh

if [ "${VT_QUICK:-0}" = "1" ]; then
  stage ""
  echo "tests: ${normal:-0} passed, 0 failed"
  exit 0
fi

stage "build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR=build-asan scripts/build.sh -DVT_SANITIZE=ON -DVT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" | tee build-asan/ctest.log
sanitized="$(count build-asan/ctest.log)"

stage "build and test the core tests and the soak with ThreadSanitizer"
# The threads to watch (the link's read thread, the queues, the workers, the simulator) are all
# in the core and run there; the page lot soak (label gui) drives them through Qt widgets, which
# are not built with ThreadSanitizer, so it runs in the two builds above only.
BUILD_DIR=build-tsan BUILD_TARGETS="core_tests soak_tests" scripts/build.sh -DVT_SANITIZE=thread -DVT_BUILD_BENCH=OFF
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -L 'core|soak' -LE gui | tee build-tsan/ctest.log
threaded="$(count build-tsan/ctest.log)"

if ls fuzz/*.cpp >/dev/null 2>&1; then
  stage "fuzzers (clang, libFuzzer)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVT_WERROR=ON -DVT_BUILD_FUZZ=ON \
    -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF -DVT_SANITIZE=ON >/dev/null
  for src in fuzz/*.cpp; do
    name="$(basename "$src" .cpp)"
    cmake --build build-fuzz --target "$name"
    mkdir -p "build-fuzz/corpus/$name"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    "build-fuzz/$name" -max_total_time="${VT_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 \
      "build-fuzz/corpus/$name" "${seeds[@]}" 2>&1 | tail -3
  done
fi

stage ""
echo "== all stages took $SECONDS s"
echo "tests: $(( ${normal:-0} + ${sanitized:-0} + ${threaded:-0} )) passed, 0 failed"
