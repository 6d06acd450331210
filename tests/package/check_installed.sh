#!/usr/bin/env bash
# Checks of the installed Debian package, run by scripts/test's package
# stage after dpkg -i: a consumer builds against the installed library with
# pkg-config and with CMake, and the service's helper runs a receiver
# command into the decoder while refusing to run anything from odd values.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A consumer, both ways.
cat >"$work/app.c" <<'C'
#include <stdio.h>
#include <trevanix.h>
int main(void) {
  adsb_parser *p = adsb_parser_create(12, 60, 2, 7.0f, 2, 0, NULL, NULL);
  if (p == NULL) return 1;
  printf("tracked %u\n", adsb_parser_get_tracked_count(p));
  adsb_parser_delete(p);
  return 0;
}
C
# shellcheck disable=SC2046
cc "$work/app.c" -o "$work/app" $(pkg-config --cflags --libs trevanix)
"$work/app" | grep -qx "tracked 0"
mkdir "$work/cm"
cat >"$work/cm/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(trevanix 0.1 REQUIRED)
add_executable(app ../app.c)
target_link_libraries(app PRIVATE trevanix::trevanix)
CM
cmake -S "$work/cm" -B "$work/cm/build" -G Ninja >/dev/null
cmake --build "$work/cm/build" >/dev/null
"$work/cm/build/app" | grep -qx "tracked 0"
echo "consumer built with pkg-config and with CMake"

# The service helper, with the settings the unit passes it.
helper=/usr/libexec/trevanix/trevanix-receiver
/usr/bin/trevanix synth --rate 12 --seconds 0.5 --aircraft 10 -o "$work/scene.bin" --truth "$work/truth.jsonl" 2>/dev/null
RECEIVER_COMMAND="cat '$work/scene.bin'" RATE=12 DECODE_OPTIONS="--stats-json $work/stats.json --quiet" "$helper"
grep -q '"messages":[1-9]' "$work/stats.json"
echo "the helper ran the receiver command into the decoder"

# Odd values run nothing: a bad rate is refused, and options are words,
# neither expanded nor globbed.
cd "$work"
if RECEIVER_COMMAND="cat scene.bin" RATE='12; touch injected-rate' "$helper" 2>/dev/null; then
  echo "a bad RATE was accepted" >&2
  exit 1
fi
RECEIVER_COMMAND="cat scene.bin" RATE=12 DECODE_OPTIONS='--quiet $(touch injected-options) *' "$helper" \
  2>"$work/err" && { echo "odd options were accepted" >&2; exit 1; }
grep -q "unknown option" "$work/err" || grep -q "only one input" "$work/err"
if [ -e injected-rate ] || [ -e injected-options ]; then
  echo "the helper ran a command from its settings" >&2
  exit 1
fi
echo "odd settings refused, nothing run from them"
