#!/bin/sh
# Runs every fuzz target of a build briefly.
# Usage: tests/fuzz/run_short.sh BUILD_DIR SECONDS
# BUILD_DIR was configured with clang and -DTL_BUILD_FUZZ=ON. Each target
# starts from a few seed inputs made here; a crash ends the run with an error
# and leaves the input in BUILD_DIR/fuzz/artifacts/.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build=$1
seconds=$2
bin="$build/fuzz"
if [ ! -d "$bin" ]; then
    echo "no fuzz targets in $bin (configure with clang and -DTL_BUILD_FUZZ=ON)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tl-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$bin/artifacts"

seed() {  # seed TARGET NAME PRINTF-FORMAT
    mkdir -p "$work/$1"
    printf "$3" >"$work/$1/$2"
}
# ID3v2.3 tag with a Latin-1 TIT2 frame; ID3v2.4 tag with a CHAP frame.
seed id3v2 v23 'ID3\003\000\000\000\000\000\017TIT2\000\000\000\005\000\000\000Song'
seed id3v2 v1 'TAG%125s' ''
seed chapters chap 'ID3\004\000\000\000\000\000\053CHAP\000\000\000\041\000\000c\000\000\000\003\350\000\000\007\320\377\377\377\377\377\377\377\377TIT2\000\000\000\003\000\000\000Ch'
seed chapters comments 'CHAPTER001=00:00:00.000\000CHAPTER001NAME=Intro\000CHAPTER002=00:05:30.500\000\000'
seed stream_meta icy "StreamTitle='Band - Song';StreamUrl='';"
seed stream_meta text 'StreamTitle=\042Band - text=\042Song\042 length=\04200:03:00\042\042;'
seed stream_meta headers 'ICY 200 OK\000icy-name: Station\r\n\000icy-br:128\000\000'

status=0
for name in id3v2 chapters stream_meta; do
    target="$bin/fuzz_$name"
    if [ ! -x "$target" ]; then
        echo "missing $target" >&2
        status=1
        continue
    fi
    mkdir -p "$work/$name"
    echo "== fuzz_$name for ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$bin/artifacts/${name}-" "$work/$name"; then
        echo "fuzz_$name failed" >&2
        status=1
    fi
done
exit $status
