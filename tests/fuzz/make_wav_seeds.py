#!/usr/bin/env python3
"""Writes the WAV chunk reader's seeds into a folder: every file of tests/fuzz/wav-corpus (a take
the recorder wrote, with its bext and iXML chunks) and a few layouts other programs write (cue
points with labels after the audio, RF64 with a ds64 chunk, an extensible float format, an odd
chunk with its pad byte), each whole and cut off at every byte.
Usage: make_wav_seeds.py OUT_FOLDER"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(cid, body, size=None):
    size = len(body) if size is None else size
    return cid + struct.pack("<I", size) + body + (b"\0" if len(body) % 2 else b"")


def fmt(bits=16, channels=1, tag=1, rate=48000):
    block = channels * bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits))


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


audio = b"".join(struct.pack("<h", (i * 37) % 20000 - 10000) for i in range(64))
cues = chunk(b"cue ", struct.pack("<I", 2) + b"".join(struct.pack("<II4sIII", n, n * 10, b"data", 0, 0, n * 10) for n in (1, 2)))
labels = chunk(b"LIST", b"adtl" + chunk(b"labl", struct.pack("<I", 1) + b"Verse\0")
               + chunk(b"labl", struct.pack("<I", 2) + b"Chorus\0"))
extensible = chunk(b"fmt ", struct.pack("<HHIIHHHHI", 0xfffe, 2, 48000, 384000, 8, 32, 22, 32, 3)
                   + struct.pack("<H", 3) + b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71")
ds64 = chunk(b"ds64", struct.pack("<QQQI", 4 + 36 + 24 + 8 + len(audio), len(audio), len(audio) // 2, 0))
made = {
    "cues-after-audio.wav": riff(fmt(), chunk(b"data", audio), cues, labels),
    "rf64.wav": b"RF64" + struct.pack("<I", 0xffffffff) + b"WAVE" + ds64 + fmt() + b"data" + struct.pack("<I", 0xffffffff) + audio,
    "extensible-float.wav": riff(extensible, chunk(b"data", audio)),
    "odd-chunk.wav": riff(fmt(), chunk(b"note", b"abc"), chunk(b"data", audio)),
}

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = dict(made)
corpus = os.path.join(HERE, "wav-corpus")
for name in sorted(os.listdir(corpus)):
    with open(os.path.join(corpus, name), "rb") as f:
        seeds[name] = f.read()
for name, data in seeds.items():
    for cut in range(len(data) + 1):
        with open(os.path.join(out, f"{name}.{cut:05d}"), "wb") as f:
            f.write(data[:cut])
print(f"{sum(len(d) + 1 for d in seeds.values())} seeds in {out}")
