#!/bin/sh
# The demo is not written yet: `make demo` builds the library and the server.
echo "demo: the library and vok-server are built in ${BUILD:-build}/; the display demo itself is not written yet."
