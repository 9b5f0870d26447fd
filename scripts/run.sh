#!/usr/bin/env bash
# Installs what is missing, builds, and runs the panic alarm service with an
# embedded database and the stand-in core server on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ ! -x build/bin/ZelMonSvc ] || [ ! -x build/bin/ZelCoreStandIn ]; then
  echo "run.sh: ZelMonSvc and ZelCoreStandIn are not built in this tree" >&2
  exit 1
fi
