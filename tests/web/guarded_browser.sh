#!/bin/sh
# The browser puppeteer starts, given the parent-death signal first (as every
# helper of the tests is, children.js), so that a test process killed
# outright, by its runner's timeout, takes its browser with it.
exec setpriv --pdeathsig TERM -- "$GUARDED_BROWSER" "$@"
