#!/bin/sh
# Prints what a result report receives; a real script would pass it on to the reporting server.
printf "send_result:"
printf " [%s]" "$@"
printf "\n"
