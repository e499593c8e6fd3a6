"""JACK keeps its servers' state in /dev/shm, and a server that was killed leaves it behind (JACK
then refuses new servers after a few); the window's single-instance lock is a file in /var/tmp,
machine-wide, so that a window of any other run (another checkout's, a run beside this one) makes
the scenario's window quit at once. As root, a run moves into a mount namespace of its own with a
fresh /dev/shm and /var/tmp, so runs never see each other. Elsewhere, a scenario that opens the
window is refused while another window holds the lock (lock_is_free says why)."""

import fcntl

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
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m,mode=1777", "tmpfs", "/var/tmp"], check=True)
        os.environ["BRIVEL_E2E_PRIVATE_SHM"] = "done"


def private():
    """True once the run has /dev/shm and /var/tmp of its own."""
    return os.environ.get("BRIVEL_E2E_PRIVATE_SHM") == "done"


LOCK = "/var/tmp/juceAppLock_Brivel Recorder"


def lock_is_free():
    """None when this run's window can take its single-instance lock (its own /var/tmp, or no
    other window holds it), else why not."""
    if private() or not os.path.exists(LOCK):
        return None
    try:
        with open(LOCK, "r+") as f:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            fcntl.lockf(f, fcntl.LOCK_UN)
            return None
    except OSError:
        return (f"another Brivel Recorder window on this machine holds {LOCK}, and would make this "
                "scenario's window quit at once; run the scenarios as root (each run then has a /var/tmp "
                "of its own), or close that window")
