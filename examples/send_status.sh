#!/bin/sh
# Prints what a status report receives; a real script would pass it on to the reporting server.
printf "send_status:"
printf " [%s]" "$@"
printf "\n"
