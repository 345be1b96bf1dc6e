# Sourced by the test scripts that start servers and programs: whatever ends the script (done,
# failed, Ctrl-C, a kill, SIGKILL from CTest's time-out, CTest itself killed), nothing it started
# outlives it. Its processes carry NY_TEST_FAMILY in their environment, a guard outside the
# script's tree ends them once the script is gone or orphaned, and ny_end_family ends them now
# (the script's own cleanup, after the graceful ends it knows of).
NY_SWEEP=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sweep.sh
NY_TEST_FAMILY=$(basename "$0")-$$-$(date +%s%N)
export NY_TEST_FAMILY
"$NY_SWEEP" guard $$ "NY_TEST_FAMILY=$NY_TEST_FAMILY"

ny_end_family() { "$NY_SWEEP" now "NY_TEST_FAMILY=$NY_TEST_FAMILY"; }
