"""`GET /api/takes` on a folder of many takes, page by page: `serve` on a JACK dummy server and the tone client,
its folder holding 1,000 takes of 8 small WAV files each (made here, in a temporary folder). Prints
the answer's time cold (the first request after `serve` starts; again after the kernel's caches are
dropped, when this runs as root) and warm (the median of several), and the answer's size.

Usage: takes_listing.py --app PATH --tone PATH [--takes N] [--files N] [--warm N] [--out JSON]"""

import http.client
import json
import os
import statistics
import sys
import time
import wave

import rig_bench  # first: the rig's modules and a /dev/shm of its own

from remote_scenarios import Server  # noqa: E402
from rig import Rig  # noqa: E402

parser = rig_bench.arguments()
parser.add_argument("--takes", type=int, default=1000)
parser.add_argument("--files", type=int, default=8)
parser.add_argument("--warm", type=int, default=9)
args = parser.parse_args()


def make_takes(folder):
    """N takes of F mono 24-bit WAV files of a tenth of a second each, as the recorder names them."""
    samples = bytes(3 * 4800)
    for t in range(args.takes):
        name = f"Take{t:04d}"
        os.makedirs(os.path.join(folder, name))
        for channel in range(1, args.files + 1):
            with wave.open(os.path.join(folder, name, f"{name}{channel:02d}.wav"), "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(3)
                w.setframerate(48000)
                w.writeframes(samples)


def timed_takes(port):
    """The whole listing (its pages of 500, as each answer's Link header leads), each page on a
    connection of its own: seconds to the last page's end, the answers' size."""
    started = time.monotonic()
    listed, size, path = [], 0, "/api/takes?limit=500"
    for _ in range(1000):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        connection.request("GET", path)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        assert response.status == 200, body[:300]
        listed += json.loads(body)
        size += len(body)
        following = response.getheader("Link", "")
        if not following.startswith("<"):
            break
        path = following[1:following.index(">")]
    elapsed = time.monotonic() - started
    assert len(listed) == args.takes and all(len(t["files"]) == args.files for t in listed), len(listed)
    return elapsed, size


def drop_caches():
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


with Rig(args.app, args.tone, name="takeslisting") as rig:
    folder = os.path.join(rig.root, "takes")
    os.makedirs(folder)
    make_takes(folder)
    rig.start_jack()
    rig.start_tone()

    server = Server(rig, folder)
    cold, size = timed_takes(server.port)
    warm = [timed_takes(server.port)[0] for _ in range(args.warm)]
    assert server.stop() == 0

    dropped = None
    if drop_caches():
        server = Server(rig, folder)
        dropped = timed_takes(server.port)[0]
        assert server.stop() == 0

result = {"takes": args.takes, "files_per_take": args.files, "cold_s": cold, "cold_after_drop_caches_s": dropped,
          "warm_median_s": statistics.median(warm), "warm_s": warm, "answer_bytes": size}
print(f"| GET /api/takes, {args.takes} takes of {args.files} files | seconds |")
print("|---|---|")
print(f"| cold (first request after start) | {cold:.3f} |")
if dropped is not None:
    print(f"| cold, after dropping the kernel's caches | {dropped:.3f} |")
print(f"| warm (median of {args.warm}) | {statistics.median(warm):.3f} |")
print(f"answer: {size} bytes")
if args.out:
    json.dump(result, open(args.out, "w"), indent=1)
