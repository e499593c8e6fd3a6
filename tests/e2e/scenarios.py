"""The end-to-end scenarios. Each starts its own rig and checks many things in one run."""

import hashlib
import os
import signal
import subprocess
import time

from rig import Rig, RigError, wait_for
import wavcheck

SHOTS = os.environ.get("BRIVEL_SCREENSHOTS")   # set to a folder to keep screenshots for the docs


def settings_path(rig):
    return os.path.join(rig.home, ".config", "Halvane", "Brivel Recorder", "Settings.xml")


def write_settings(rig, pairs):
    path = settings_path(rig)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<brSettings>"]
    lines += [f'  <SETTING ID="{i}" Obj="{k}" Value="{v}"/>' for i, (k, v) in enumerate(pairs)]
    lines += ["</brSettings>", ""]
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode())
    return path


def meter_lit(pixels, channel):
    """True when the meter of a 1-based channel shows green at its bottom segment."""
    r, g, b = pixels.at(10 + 40 * (channel - 1) + 5 + 15, 210 + 45 + 130 - 3)
    return g > 100 and r < 60 and b < 60


def box_ticked(pixels, channel):
    r, g, b = pixels.at(10 + 40 * (channel - 1) + 8, 210 + 6)
    return r > 200 and g < 60 and b < 60


def counter_region(pixels):
    return bytes(v for y in range(122, 148) for x in range(222, 358) for v in pixels.at(x, y))


def digest(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def wait_exit(proc, timeout=10):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise RigError("the app did not quit")


def scenario_smoke(app, tone):
    """First start: title, content size, default folder, Record disabled; a second launch opens
    no second window; the close button quits when no take runs."""
    with Rig(app, tone, name="smoke") as rig:
        rig.start()
        rig.start_app()
        window = rig.main_window()
        x, y, w, h = rig.geometry(window)
        border = (w - 800) // 2
        assert w - 2 * border == 800 and 0 <= border <= 4, f"window {w} x {h}"
        assert 20 <= h - 550 - border <= 40, f"content height: window {h}, border {border}"
        assert rig.xdotool("getwindowname", window) == "Brivel Recorder 1.0 (Halvane)"

        folder = os.path.join(rig.home, "Documents", "Halvane", "Brivel Recorder")
        assert os.path.isdir(folder), "the default recording folder was not created"
        assert not os.path.exists(settings_path(rig)), "settings were written without a save"

        if SHOTS:
            time.sleep(1)
            rig.content_screenshot(os.path.join(SHOTS, "idle.png"))

        rig.click_record()   # disabled: nothing may happen
        time.sleep(0.5)
        assert not os.path.exists(os.path.join(folder, "Track")), "Record was enabled on first start"

        second = subprocess.Popen([app], env=rig.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rig.procs.append(second)
        assert wait_exit(second, 15) is not None
        assert len(rig.windows("^Brivel Recorder 1.0")) == 1, "a second launch opened a second window"
        assert rig.app.poll() is None

        rig.click_close_button()
        assert wait_exit(rig.app) == 0
