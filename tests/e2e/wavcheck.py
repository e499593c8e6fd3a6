"""Checks recorded files against the rig's tone signal (tests/tools/ToneSignal.h)."""

import os
import re
import struct
import subprocess
import wave

STEP, CHANNEL_STEP, PERIOD = 7919, 104729, 49152
STEP_INVERSE = pow(STEP, -1, PERIOD)


def code(frame, channel):
    return ((frame * STEP + channel * CHANNEL_STEP) % PERIOD) - 32768


def read_codes(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1, f"{path}: {w.getnchannels()} channels"
        width = w.getsampwidth()
        raw = w.readframes(w.getnframes())
        rate = w.getframerate()
    codes = [int.from_bytes(raw[i:i + width], "little", signed=True) for i in range(0, len(raw), width)]
    return codes, width * 8, rate


def first_frame(first_code, channel):
    """The tone frame a file starts at, solved from its first sample."""
    return ((first_code + 32768 - channel * CHANNEL_STEP) * STEP_INVERSE) % PERIOD


def read_raw(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1, f"{path}: {w.getnchannels()} channels"
        return w.readframes(w.getnframes()), w.getsampwidth(), w.getframerate()


def tone_period_bytes(start, channel, width):
    """One period of the tone for a channel as the file stores it, from tone frame start on."""
    shift = 8 if width == 3 else 0
    return b"".join(((code(start + i, channel) << shift) & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
                    for i in range(PERIOD))


def check_file(path, channel, bits, rate, silent_tail=False):
    """channel is 1-based. The file holds the tone bit for bit from some tone frame on (with
    silent_tail, the tone may give way to silence for good, as when the source goes away).
    Returns (first tone frame, frame count)."""
    raw, width, file_rate = read_raw(path)
    assert width * 8 == bits, f"{path}: {width * 8} bits"
    assert file_rate == rate, f"{path}: {file_rate} Hz"
    assert raw, f"{path}: no audio"
    first = int.from_bytes(raw[:width], "little", signed=True) >> (8 if width == 3 else 0)
    start = first_frame(first, channel - 1)
    pattern = tone_period_bytes(start, channel - 1, width)
    step = len(pattern)
    for offset in range(0, len(raw), step):
        piece = raw[offset:offset + step]
        if piece != pattern[:len(piece)]:
            bad = offset + next(i for i in range(0, len(piece), width) if piece[i:i + width] != pattern[i:i + width])
            if silent_tail and bad // width >= rate and raw.count(0, bad) == len(raw) - bad:
                break   # at least a second of the tone, then silence to the end
            raise AssertionError(f"{path}: sample {bad // width} differs from the tone")
    return start, len(raw) // width


def check_take(folder, prefix, channels, bits, rate, silent_tail=False):
    """channels are 1-based. Every file must hold the tone bit for bit, start on the same tone
    frame and have the same length. Returns the common frame count."""
    results = {ch: check_file(os.path.join(folder, f"{prefix}{ch:02d}.wav"), ch, bits, rate, silent_tail)
               for ch in channels}
    starts = {ch: r[0] for ch, r in results.items()}
    lengths = {ch: r[1] for ch, r in results.items()}
    assert len(set(lengths.values())) == 1, f"unequal lengths {lengths}"
    assert len(set(starts.values())) == 1, f"files start on different frames {starts}"
    return next(iter(lengths.values()))
def tools_accept(path):
    """sndfile-info, sox, ffprobe and Python's wave all read the file; sndfile-info finds no chunk
    malformed (it says what a chunk's size "should have been")."""
    for cmd in (["sndfile-info", path], ["sox", "--i", path],
                ["ffprobe", "-v", "error", "-show_streams", path]):
        result = subprocess.run(cmd, capture_output=True, text=True, timeout=30)
        # sndfile-info reports a short read of a file with no samples at all (it reads none).
        said = result.stdout.replace("Error : psf_fread returned short count.", "") if empty_data(path) else result.stdout
        assert result.returncode == 0 and "rror" not in said and "should have been" not in said, f"{cmd[0]} rejects {path}: {result.stdout}{result.stderr}"
    with wave.open(path, "rb") as w:
        return w.getnframes()


def empty_data(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() == 0


def write_tone(path, channels, seconds, rate=48000):
    """The tone as a 16-bit WAV file of several channels, for players such as pw-play."""
    period = b"".join(code(frame, channel).to_bytes(2, "little", signed=True)
                      for frame in range(PERIOD) for channel in range(channels))
    repeats = -(-seconds * rate // PERIOD)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(period * repeats)


def check_take_with_gaps(folder, prefix, channels, bits, rate):
    """For a take of a source that may fall silent for a while (a sound server whose player misses
    its turn fills the gap with silence): every file holds the tone with nothing lost, changed or
    reordered (after each silent run the tone goes on from the frame where it stopped), the files
    alike (same length, same first frame, same silences). Returns (frames, silent frames)."""
    shapes = {}
    for ch in channels:
        raw, width, file_rate = read_raw(os.path.join(folder, f"{prefix}{ch:02d}.wav"))
        assert width * 8 == bits and file_rate == rate, f"{prefix}{ch:02d}: {width * 8} bits, {file_rate} Hz"
        shift = 8 if width == 3 else 0
        first, following, silent = None, None, []
        for i in range(0, len(raw), width):
            value = int.from_bytes(raw[i:i + width], "little", signed=True) >> shift
            if following is None:
                if value == 0:
                    silent.append(i // width)
                    continue
                first = following = first_frame(value, ch - 1)
                while silent and silent[-1] == i // width - (following - first) - 1 and code(first - 1, ch - 1) == 0:
                    silent.pop()   # the tone's own zero just before its first other sample
                    first -= 1
            elif value != code(following, ch - 1):
                assert value == 0, f"{prefix}{ch:02d}: sample {i // width} is neither the tone nor silence"
                silent.append(i // width)
                continue
            following += 1
        assert first is not None, f"{prefix}{ch:02d}: silence only"
        shapes[ch] = (len(raw) // width, first % PERIOD, silent_runs(silent))
    # The sound server links each input on its own, a period apart at most: a file may begin with
    # more silence than another, its tone then starting that much further on (the same timeline).
    # The tone's own zero (one frame in each period of a channel) reads as the tone or as silence
    # where a silent run begins or ends on it: a run may start one sample later in one file.
    def leading(r):
        return r[0][1] if r and r[0][0] == 0 else 0

    aligned = {ch: (n, (f - leading(r)) % PERIOD, r[1:] if leading(r) else r) for ch, (n, f, r) in shapes.items()}
    frames, first, runs = next(iter(aligned.values()))
    for ch, (n, f, r) in aligned.items():
        assert n == frames and f == first and len(r) == len(runs) \
            and all(abs(a[0] - b[0]) <= 1 and a[1] == b[1] for a, b in zip(r, runs)), \
            {c: (n, f, r[:8]) for c, (n, f, r) in shapes.items()}
    return frames, max(sum(length for _, length in r) for _, _, r in shapes.values())


def silent_runs(positions):
    """Sorted sample positions as (start, length) runs."""
    runs = []
    for p in positions:
        if runs and runs[-1][0] + runs[-1][1] == p:
            runs[-1][1] += 1
        else:
            runs.append([p, 1])
    return [tuple(r) for r in runs]


def check_silent_run(path, channel, bits, rate, start):
    """channel is 1-based. The file holds the tone from tone frame `start` on, each sample in its
    place, except for one run of silence (an input without its connection for a while). Returns
    (first silent sample, length of the run)."""
    raw, width, file_rate = read_raw(path)
    assert width * 8 == bits and file_rate == rate, f"{path}: {width * 8} bits, {file_rate} Hz"
    shift = 8 if width == 3 else 0
    first = last = None
    for i in range(0, len(raw), width):
        value = int.from_bytes(raw[i:i + width], "little", signed=True) >> shift
        n = i // width
        if value != code(start + n, channel - 1):
            assert value == 0, f"{path}: sample {n} is neither the tone in its place nor silence"
            first = n if first is None else first
            last = n
    assert first is not None, f"{path}: no silence"
    for i in range(first * width, (last + 1) * width, width):
        assert int.from_bytes(raw[i:i + width], "little", signed=True) == 0, f"{path}: the silence is broken at {i // width}"
    return first, last + 1 - first


def bext(path):
    """The bext chunk's fields of a RIFF or RF64 file (read here, apart from the recorder's own
    reader), or None when it has none."""
    with open(path, "rb") as f:
        head = f.read(12)
        assert head[:4] in (b"RIFF", b"RF64") and head[8:12] == b"WAVE", f"{path}: not a WAV file"
        while True:
            header = f.read(8)
            if len(header) < 8:
                return None
            size = int.from_bytes(header[4:], "little")
            if header[:4] == b"bext":
                data = f.read(size)
                text = lambda a, b: data[a:b].split(b"\0", 1)[0].decode("utf-8", "replace")
                return {"description": text(0, 256), "originator": text(256, 288), "date": text(320, 330),
                        "time": text(330, 338), "time_reference": int.from_bytes(data[338:346], "little")}
            f.seek(size + (size & 1), 1)


def tone_offset(frames_apart, first_a, first_b):
    """How far two files' tone frames (solved from their first samples, so known only within a
    period) are from `frames_apart`: 0 when file b starts exactly that many frames after file a."""
    seen = (first_b - first_a) % PERIOD
    return (frames_apart - seen + PERIOD // 2) % PERIOD - PERIOD // 2


# 32-bit float takes. Python's wave reads PCM only: these walk the chunks themselves.

FLOAT_GUID_TAIL = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71])
HOT_SPECIALS = 11


def read_float_wav(path):
    """A 32-bit IEEE float mono WAV (RIFF, or RF64 with its sizes in the ds64 chunk, the fmt in
    its plain form with format 3 or its extensible form with the float sub-format): (raw audio
    bytes, rate, the chunk ids in order). Asserts every size agrees with the file's length."""
    with open(path, "rb") as f:
        data = f.read()
    form = data[:4]
    assert form in (b"RIFF", b"RF64") and data[8:12] == b"WAVE", f"{path}: not a WAV file"
    riff_size = struct.unpack_from("<I", data, 4)[0]
    ds64 = None
    at, ids, fmt, audio = 12, [], None, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        ids.append(cid.decode("ascii", "replace"))
        body = at + 8
        if cid == b"ds64":
            ds64 = struct.unpack_from("<QQ", data, body)
        elif cid == b"fmt ":
            fmt = data[body:body + size]
        elif cid == b"data":
            if form == b"RF64":
                assert size == 0xffffffff and ds64 is not None, f"{path}: an RF64 data chunk without its ds64 size"
                size = ds64[1]
            audio = (body, size)
        at = body + size + (size & 1)
    assert fmt is not None and audio is not None, f"{path}: chunks {ids}"
    tag, channels, rate, per_second, align, bits = struct.unpack_from("<HHIIHH", fmt)
    if tag == 0xfffe:
        assert len(fmt) == 40 and fmt[24:26] == b"\x03\x00" and fmt[26:40] == FLOAT_GUID_TAIL, f"{path}: sub-format {fmt[24:40].hex()}"
        assert struct.unpack_from("<H", fmt, 18)[0] == 32, f"{path}: valid bits {fmt[18:20].hex()}"
    else:
        assert tag == 3, f"{path}: format {tag}, not IEEE float"
    assert (channels, bits, align, per_second) == (1, 32, 4, rate * 4), f"{path}: {channels} channels, {bits} bits"
    start, size = audio
    assert size % 4 == 0 and start + size == len(data), f"{path}: {size} bytes of audio, the file ends at {len(data)}"
    whole = ds64[0] if form == b"RF64" else riff_size
    assert whole == len(data) - 8, f"{path}: RIFF size {whole}, file {len(data)}"
    return data[start:start + size], rate, ids


def hot_bits(frame, channel):
    """Sample `frame` of the --hot signal (tests/tools/ToneSignal.h) as its float's bits."""
    within = frame % PERIOD
    if frame % 64 != 63:
        return struct.unpack("<I", struct.pack("<f", code(frame, channel) * 5 / 65536))[0]
    return [0x80000000, 0x00000001, 0x00400000 | within, 0x80400000 | within, 0x0da24260, 0x3fc00000,
            0xbfc00000, 0x7f800000, 0xff800000, 0x7fc00000 | within, 0xffc00000 | within][(within // 64) % HOT_SPECIALS]


def hot_period_bytes(start, channel):
    return b"".join(struct.pack("<I", hot_bits(start + i, channel)) for i in range(PERIOD))


def hot_frame(raw, channel):
    """The hot signal's frame a file starts at, solved from its first ordinary sample (one of
    its first two: the awkward floats come one in 64)."""
    for i in (0, 1):
        value = struct.unpack_from("<f", raw, 4 * i)[0]
        k = value * 65536 / 5
        if value == value and abs(k) <= 32768 and k == int(k):
            frame = (first_frame(int(k), channel) - i) % PERIOD
            if all(struct.unpack_from("<I", raw, 4 * j)[0] == hot_bits(frame + j, channel) for j in range(min(128, len(raw) // 4))):
                return frame
    raise AssertionError("the file does not start with the hot signal")


def check_float_file(path, channel, rate):
    """channel is 1-based. The float file holds the hot signal bit for bit from some frame on:
    past full scale, -0.0, subnormals, infinities and NaNs as the source sent them. Returns
    (first frame, frame count, the chunk ids)."""
    raw, file_rate, ids = read_float_wav(path)
    assert file_rate == rate, f"{path}: {file_rate} Hz"
    assert raw, f"{path}: no audio"
    start = hot_frame(raw, channel - 1)
    pattern = hot_period_bytes(start, channel - 1)
    for offset in range(0, len(raw), len(pattern)):
        piece = raw[offset:offset + len(pattern)]
        if piece != pattern[:len(piece)]:
            bad = offset + next(i for i in range(0, len(piece), 4) if piece[i:i + 4] != pattern[i:i + 4])
            raise AssertionError(f"{path}: sample {bad // 4} is {piece[bad - offset:bad - offset + 4].hex()}, "
                                 f"the source sent {pattern[bad - offset:bad - offset + 4].hex()}")
    return start, len(raw) // 4, ids


def check_float_take(folder, prefix, channels, rate):
    """channels are 1-based. Every file holds the hot signal bit for bit, from the same frame, of
    the same length. Returns the frame count."""
    results = {ch: check_float_file(os.path.join(folder, f"{prefix}{ch:02d}.wav"), ch, rate) for ch in channels}
    assert len({r[1] for r in results.values()}) == 1, f"unequal lengths { {c: r[1] for c, r in results.items()} }"
    assert len({r[0] for r in results.values()}) == 1, f"files start on different frames { {c: r[0] for c, r in results.items()} }"
    return next(iter(results.values()))[1]


def float_tools_accept(path, frames):
    """sndfile-info, sox and ffprobe read the float file as 32-bit float of `frames` frames."""
    info = subprocess.run(["sndfile-info", path], capture_output=True, text=True, timeout=30)
    assert info.returncode == 0 and "rror" not in info.stdout, f"sndfile-info rejects {path}: {info.stdout}{info.stderr}"
    assert re.search(r"Format\s*:\s*0x0+3\b|IEEE_FLOAT|SUBTYPE_IEEE_FLOAT", info.stdout), f"sndfile-info: {info.stdout}"
    assert re.search(rf"Frames\s*:\s*{frames}\b", info.stdout), f"sndfile-info: {info.stdout}"
    sox = subprocess.run(["sox", "--i", path], capture_output=True, text=True, timeout=30)
    assert sox.returncode == 0 and "32-bit Floating Point PCM" in sox.stdout, f"sox: {sox.stdout}{sox.stderr}"
    assert re.search(rf"= {frames} samples", sox.stdout), f"sox: {sox.stdout}"
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-count_packets", path], capture_output=True,
                           text=True, timeout=30)
    assert probe.returncode == 0 and not probe.stderr.strip(), f"ffprobe rejects {path}: {probe.stdout}{probe.stderr}"
    assert "codec_name=pcm_f32le" in probe.stdout, f"ffprobe: {probe.stdout}"
