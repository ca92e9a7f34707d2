#!/bin/sh
# Example progress script: a real one would pass its arguments on to the reporting server
# ($1 is the server address, $2 the task name); this one only shows them.
echo "send_finished.sh: $*"
