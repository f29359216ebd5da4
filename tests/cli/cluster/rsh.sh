#!/bin/sh
# Open MPI's plm_rsh_agent for the simulated hosts (cluster.sh): called as ssh is, with a host
# name and the words of a command line, it runs them in that host's namespaces. The cluster's
# folder comes from STREAMDET_CLUSTER_DIR, which mpirun passes on to its launcher.
exec "$(dirname "$0")/cluster.sh" rsh "$STREAMDET_CLUSTER_DIR" "$@"
