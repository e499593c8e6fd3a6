"""What every benchmark that drives the real recorder on the scenarios' rig starts with: the
rig's modules found (tests/e2e), a private /dev/shm entered before anything starts, and the
arguments each of them takes (--app, --tone, --out). Imported first."""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import private_shm  # noqa: E402

private_shm.enter("2g")


def arguments():
    """The parser with the arguments every such benchmark takes; each adds its own."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--tone", required=True)
    parser.add_argument("--out")
    return parser
