#!/usr/bin/env bash
# Clean full-build time of one or more commits, side by side, without ccache:
#
#   tools/buildtime.sh ee9bd98 HEAD          # each commit exported fresh, configured, built
#
# Prints per commit: wall and CPU (user + sys) seconds, the number of compiled files, and how many of
# them include nlohmann/json.hpp (from Ninja's dependency log). The machine is shared: build the commits
# in one run, pinned to the same cores (BUILDTIME_CPUS, default 0-2), and compare ratios.
# BUILDTIME_JOBS (default 3) sets the parallel jobs; BUILDTIME_DIR (default /tmp/buildtime) the scratch
# folder. Each commit's sources and build (about 2 GB) are removed once measured, keeping the logs.
set -euo pipefail

cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: tools/buildtime.sh COMMIT [COMMIT...]" >&2; exit 2; }
jobs=${BUILDTIME_JOBS:-3}
cpus=${BUILDTIME_CPUS:-0-2}
scratch=${BUILDTIME_DIR:-/tmp/buildtime}

results=()
for rev in "$@"; do
    sha=$(git rev-parse --short "$rev^{commit}")
    src="$scratch/$sha/src"
    build="$scratch/$sha/build"
    rm -rf "${scratch:?}/$sha"
    mkdir -p "$src"
    git archive "$sha" | tar -x -C "$src"
    # No compiler launcher: every file is compiled for real.
    env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER \
        cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$scratch/$sha/configure.log"
    # Wall, user and system seconds of the build and every compiler and linker it waits for.
    read -r wall user sys < <(
        /usr/bin/time -f "%e %U %S" -o "$scratch/$sha/time.txt" \
            taskset -c "$cpus" cmake --build "$build" -j "$jobs" >"$scratch/$sha/build.log" 2>&1 ||
            { cat "$scratch/$sha/build.log" >&2; exit 1; }
        tail -1 "$scratch/$sha/time.txt")
    read -r compiled withjson < <(ninja -C "$build" -t deps | awk '
        /^[^ ].*: #deps/ { n++; cur = 1 }
        /nlohmann\/json\.hpp$/ { if (cur) { j++; cur = 0 } }
        END { print n, j }')
    rm -rf "$src" "$build"
    results+=("$sha  wall ${wall}s  cpu $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }')s (user ${user}s, sys ${sys}s)  compiled ${compiled}, with nlohmann/json.hpp ${withjson}")
done
printf '%s\n' "${results[@]}"
