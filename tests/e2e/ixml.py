"""A reader of our own for the iXML chunk of a WAV file (RIFF or RF64), independent of the
recorder's: it walks the chunks before the audio and reads the document with xml.etree."""

import struct
import xml.etree.ElementTree as ElementTree


def chunk_ids(path):
    """The ids of the chunks before the audio, in order, "data" last."""
    return [chunk_id for chunk_id, _ in _chunks(path)]


def ixml_text(path):
    """The iXML chunk's bytes (up to its first zero byte), or None when the file has none."""
    for chunk_id, body in _chunks(path):
        if chunk_id == "iXML":
            return body.split(b"\0", 1)[0]
    return None


def track(path):
    """(name, channel index) of the file's first track as its iXML chunk gives them, or None
    when the file has no iXML chunk. A chunk that is no XML fails the test."""
    text = ixml_text(path)
    if text is None:
        return None
    root = ElementTree.fromstring(text)
    assert root.tag == "BWFXML", f"{path}: the iXML root is {root.tag}"
    first = root.find("TRACK_LIST/TRACK")
    assert first is not None, f"{path}: the iXML chunk has no track"
    return first.findtext("NAME", ""), int(first.findtext("CHANNEL_INDEX", "0"))


def utc_offset(path):
    """The text of the <UTC_OFFSET> element the recorder writes into a Broadcast Wave file's iXML
    chunk ("+01:00"), or None when the file has no such chunk or element."""
    text = ixml_text(path)
    if text is None:
        return None
    return ElementTree.fromstring(text).findtext("UTC_OFFSET")


def root(path):
    """The iXML document of the file, parsed by xml.etree, as a DAW reads it; None without one."""
    text = ixml_text(path)
    return None if text is None else ElementTree.fromstring(text)


def _chunks(path):
    with open(path, "rb") as f:
        head = f.read(12)
        assert len(head) == 12 and head[:4] in (b"RIFF", b"RF64") and head[8:] == b"WAVE", f"{path}: no WAV file"
        while True:
            header = f.read(8)
            if len(header) < 8:
                return
            chunk_id, size = header[:4].decode("latin-1"), struct.unpack("<I", header[4:])[0]
            if chunk_id == "data":
                yield chunk_id, b""
                return
            body = f.read(size) if chunk_id == "iXML" else b""
            if chunk_id != "iXML":
                f.seek(size, 1)
            if size & 1:
                f.seek(1, 1)
            yield chunk_id, body
