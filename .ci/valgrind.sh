# Sourced by the CI scripts that run valgrind, so that all of them use one
# frame limit.
#
# A PAL holds its 2 MB arena inside the object, and each workload call keeps
# one in a single stack frame. valgrind takes a stack-pointer move larger than
# --max-stackframe (2 MB by default) for a switch to another stack and then
# misreports every access in that frame, so the limit must lie above such a
# frame: twice the PAL leaves room for the frame's other locals.
export VALGRIND_FRAME_LIMIT=4000000
