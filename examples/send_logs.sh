#!/bin/sh
# Prints what a logs report receives; a real script would pass it on to the reporting server.
printf "send_logs:"
printf " [%s]" "$@"
printf "\n"
