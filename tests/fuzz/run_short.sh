#!/bin/sh
# Runs every fuzz target of a build briefly.
# Usage: tests/fuzz/run_short.sh BUILD_DIR SECONDS [TARGET...]
# BUILD_DIR was configured with clang and -DTL_BUILD_FUZZ=ON. Each target
# starts from a copy of its seed inputs in tests/fuzz/corpus/<name>/; a
# crash, leak, sanitizer report or slow input ends the run with an error and
# leaves the input in BUILD_DIR/fuzz/artifacts/. Inputs go up to 1 MB, large
# enough that a scan slower than linear shows up as a timeout.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
    exit 2
fi
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/fuzz"
if [ ! -d "$bin" ]; then
    echo "no fuzz targets in $bin (configure with clang and -DTL_BUILD_FUZZ=ON)" >&2
    exit 1
fi
if [ $# -eq 0 ]; then
    set -- id3v2 chapters stream_meta feed opml itunes radio_browser iheart tunein youtube_api ytdlp_lines \
        release_feed playlist ini json_scan xml_scan update_listing
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tl-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$bin/artifacts"

status=0
for name in "$@"; do
    target="$bin/fuzz_$name"
    if [ ! -x "$target" ]; then
        echo "missing $target" >&2
        status=1
        continue
    fi
    mkdir -p "$work/$name"
    if [ -d "$here/corpus/$name" ]; then
        cp "$here/corpus/$name"/* "$work/$name/"
    fi
    echo "== fuzz_$name for ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
        -print_final_stats=1 -artifact_prefix="$bin/artifacts/${name}-" "$work/$name"; then
        echo "fuzz_$name failed" >&2
        status=1
    fi
done
exit $status
