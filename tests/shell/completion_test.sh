#!/bin/sh
# The bash completion script, run by bash on its own (no bash-completion
# package) and, where that package is installed, on top of it.
#
#   sh completion_test.sh COMPLETION_SCRIPT [TIDYSCAN_BINARY TIDYSCAN_EACH_BINARY]

command -v bash >/dev/null 2>&1 || { echo 'SKIP: bash is not installed'; exit 77; }
exec bash --norc --noprofile "$(dirname -- "$0")/completion_cases.bash" "$@"
