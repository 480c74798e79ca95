#!/bin/sh
# Installs what the calibration scripts read: scripts/packages.txt and calibration/packages.txt (the cross
# libraries and the programs the corpora and models are built from).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../scripts/install-deps.sh" "$here/packages.txt"
