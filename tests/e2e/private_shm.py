"""JACK keeps its servers' state in /dev/shm, and a server that was killed leaves it behind (JACK
then refuses new servers after a few). As root, a run moves into a mount namespace of its own
with a fresh /dev/shm, so runs never see each other's leftovers."""

import os
import shutil
import subprocess
import sys


def enter(size="1g"):
    """Re-executes the running script under unshare (once), then mounts the private /dev/shm."""
    if os.geteuid() == 0 and "BRIVEL_E2E_PRIVATE_SHM" not in os.environ and shutil.which("unshare"):
        os.environ["BRIVEL_E2E_PRIVATE_SHM"] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv)
    if os.environ.get("BRIVEL_E2E_PRIVATE_SHM") == "1":
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", "/dev/shm"], check=True)
        os.environ["BRIVEL_E2E_PRIVATE_SHM"] = "done"
