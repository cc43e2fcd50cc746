#!/bin/bash
# The libraries of the rarely used features (video recording, the file chooser, the secret
# service, the web client) are loaded on first use: none of them may be linked into the
# executable, where every start would load them and their dependencies.
#   deferred_libraries.sh <telvarin binary>
set -u
bin=${1:?usage: deferred_libraries.sh <telvarin>}
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no dynamic section read from $bin"; exit 1; }
status=0
for lib in libavformat libavcodec libavutil libgtk-3 libgdk-3 libsecret-1 libcurl; do
  if grep -q "^$lib\." <<<"$needed"; then
    echo "linked at start-up: $lib"
    status=1
  fi
done
exit $status
