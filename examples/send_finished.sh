#!/bin/sh
# Prints what a finished report receives; a real script would pass it on to the reporting server.
printf "send_finished:"
printf " [%s]" "$@"
printf "\n"
