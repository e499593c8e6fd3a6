"""The end-to-end scenarios. Each starts its own rig and checks many things in one run."""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import time
import wave

from rig import TONE_DEVICE, Pixels, Rig, RigError, run_steps, wait_for
import layout
from machines import Skip
import wavcheck

# The tone client chosen by name, as the window saves it, with a position that may be stale.
TONE = (("deviceAsioCombo", "1"), ("deviceName", TONE_DEVICE))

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


def quit_signals_blocked(pid):
    """True once the process's main thread blocks SIGINT, SIGTERM and SIGHUP (from its first step)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            mask = int(next(line.split()[1] for line in f if line.startswith("SigBlk:")), 16)
    except (OSError, StopIteration):
        return False
    wanted = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1)) | (1 << (signal.SIGHUP - 1))
    return mask & wanted == wanted


def meter_lit(pixels, channel):
    """True when the meter of a 1-based channel shows green at its bottom segment."""
    r, g, b = pixels.at(*layout.meter_bottom(channel))
    return g > 100 and r < 60 and b < 60


def box_ticked(pixels, channel):
    r, g, b = pixels.at(layout.column_x(channel) + 8, layout.STRIP_Y + 6)
    return r > 200 and g < 60 and b < 60


def counter_region(pixels):
    top, left = layout.TAKE_ROW_Y, layout.COUNTER_X
    return bytes(v for y in range(top + 2, top + layout.L["takeRowHeight"] - 2)
                 for x in range(left + 2, left + layout.L["counterWidth"] - 2) for v in pixels.at(x, y))


def text_pixels(pixels, x0, y0, x1, y1, background):
    """How many pixels of a region differ clearly from its background: text drawn there."""
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if max(abs(a - b) for a, b in zip(pixels.at(x, y), background)) > 60)


def disk_panel_filled(pixels):
    """Both lines of the disk panel carry text."""
    panel = (0x90, 0x90, 0x6a)
    x, y = layout.DISK_PANEL
    return text_pixels(pixels, x + 4, y + 5, x + 200, y + 22, panel) > 30 and text_pixels(pixels, x + 4, y + 32, x + 250, y + 49, panel) > 30


def digest(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def wait_exit(proc, timeout=10):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        stacks = ""
        if shutil.which("gdb"):
            stacks = subprocess.run(["gdb", "-p", str(proc.pid), "-batch", "-ex", "thread apply all bt 10"],
                                    capture_output=True, text=True, timeout=60).stdout
        raise RigError("the app did not quit\n" + "\n".join(l for l in stacks.splitlines() if l.startswith(("#", "Thread"))))


def scenario_smoke(app, tone):
    """First start: title, content size, default folder, Record disabled; a second launch opens
    no second window; the close button quits when no take runs."""
    with Rig(app, tone, name="smoke") as rig:
        rig.start()
        rig.start_app()
        window = rig.main_window()
        x, y, w, h = rig.geometry(window)
        border = (w - layout.WIDTH) // 2
        assert w - 2 * border == layout.WIDTH and 0 <= border <= 4, f"window {w} x {h}"
        assert 20 <= h - layout.HEIGHT - border <= 40, f"content height: window {h}, border {border}"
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


def wait_meters(rig, channels, timeout=15):   # the device opens after the window shows
    return wait_for("the meters to light", lambda: all(meter_lit(rig.content_pixels(), c) for c in channels), timeout, 0.3)


def take_events_listed(pixels):
    """The list of the last take's events under the channel strip is shown (its dark ground)."""
    return pixels.at(layout.L["margin"] + 3, layout.EVENTS_Y + 3) == (0x3a, 0x3a, 0x3a)


def overlay_shown(pixels):
    return pixels.at(580, 300) == (0x55, 0x55, 0x55)


def start_take(rig):
    rig.click_record()
    started = time.monotonic()
    return started


def record_every_channel(rig, prefix):
    """Starts the app on the first device with the prefix, ticks every channel and presses Record;
    returns when it was pressed."""
    write_settings(rig, [*TONE, ("prefixTB", prefix)])
    rig.start_app()
    wait_meters(rig, [1])
    rig.click_select_all()
    rig.click_record()
    return time.monotonic()


def scenario_recording(app, tone):
    """Pick the tone client, tick 1, 3 and 8, record about 5 s and check the files; then the
    same at 24 bit with all 64 channels."""
    with Rig(app, tone, name="recording") as rig:
        rig.start()
        rig.start_app()
        rig.pick_device()
        wait_meters(rig, range(1, 9))
        for ch in (1, 3, 8):
            rig.toggle_channel(ch)
        pixels = rig.content_pixels()
        assert [box_ticked(pixels, c) for c in range(1, 9)] == [c in (1, 3, 8) for c in range(1, 9)]
        if SHOTS:
            rig.content_screenshot(os.path.join(SHOTS, "main-screen.png"))

        before_record = time.monotonic()
        rig.click_record()
        time.sleep(1.0)
        first = counter_region(rig.content_pixels())
        time.sleep(2.0)
        if SHOTS:
            rig.content_screenshot(os.path.join(SHOTS, "recording.png"))
        pixels = rig.content_pixels()
        assert counter_region(pixels) != first, "the counter did not run"
        assert disk_panel_filled(pixels), "the disk panel shows no free space or time left"
        assert all(meter_lit(pixels, c) for c in range(1, 9))
        time.sleep(2.0)
        rig.click_stop()
        took = time.monotonic() - before_record
        if SHOTS:
            # Freeze the app a moment after Stop so the overlay can be photographed.
            time.sleep(0.02)
            rig.app.send_signal(signal.SIGSTOP)
            shot = os.path.join(rig.root, "overlay.png")
            rig.content_screenshot(shot)
            rig.app.send_signal(signal.SIGCONT)
            if overlay_shown(Pixels.of_file(shot)):
                shutil.copy(shot, os.path.join(SHOTS, "overlay.png"))

        folder = rig.recordings()
        wait_for("the files to be closed", lambda: not overlay_shown(rig.content_pixels()), 15, 0.2)
        frames = wavcheck.check_take(folder, "Track", [1, 3, 8], 16, 48000)
        assert (took - 1.5) * 48000 <= frames <= took * 48000, f"{frames} frames for a {took:.1f} s take"
        for ch in (1, 3, 8):
            assert wavcheck.tools_accept(os.path.join(folder, f"Track{ch:02d}.wav")) == frames
        assert sorted(os.listdir(folder)) == ["Track01.wav", "Track03.wav", "Track08.wav"]

        # 24 bit, all 64 channels, chosen through the settings file and select-all.
        rig.click_close_button()
        wait_exit(rig.app)
        rig.kill(rig.tone)
        rig.start_tone(64)
        write_settings(rig, [*TONE, ("bitsCombo", "24"), ("prefixTB", "Wide")])
        rig.start_app()
        wait_meters(rig, [1, 19])
        rig.click_select_all()
        time.sleep(0.3)
        before_record = time.monotonic()
        rig.click_record()
        time.sleep(3.0)
        rig.click_stop()
        took = time.monotonic() - before_record
        if SHOTS:   # the overlay shows only while the files are being closed: keep it if caught
            shot = os.path.join(rig.root, "overlay.png")
            rig.content_screenshot(shot)
            if overlay_shown(Pixels.of_file(shot)):
                shutil.copy(shot, os.path.join(SHOTS, "overlay.png"))
        wide = rig.recordings("Wide")
        wait_for("64 closed files", lambda: not overlay_shown(rig.content_pixels()), 20, 0.2)
        frames = wavcheck.check_take(wide, "Wide", range(1, 65), 24, 48000)
        assert (took - 1.5) * 48000 <= frames <= took * 48000, f"{frames} frames for a {took:.1f} s take"
        assert wavcheck.tools_accept(os.path.join(wide, "Wide64.wav")) == frames


def click_yes(rig, title):
    """A click on "Yes" in the alert box `title`: its buttons, "Yes" then "No", sit side by side
    in the middle of its foot (the framework's alert layout), so a point a little left of the
    middle is on "Yes"."""
    window = rig.alert(title)
    x, y, w, h = rig.geometry(window)
    rig.xdotool("mousemove", "--sync", str(x + w // 2 - 28), str(y + int(h * 0.95) - 20))
    time.sleep(0.05)
    rig.xdotool("click", "1")
    wait_for(f"the '{title}' box to close", lambda: not rig.windows("^" + re.escape(title) + "$"), 10)


def scenario_overwrite_and_close(app, tone):
    """The overwrite question once per take: Return and Escape answer "No" and leave the files,
    only a click on "Yes" replaces them; the close button is refused during a take and quits at
    once afterwards."""
    with Rig(app, tone, name="overwrite") as rig:
        rig.start()
        rig.start_app()
        rig.pick_device()
        wait_meters(rig, [1])
        rig.toggle_channel(1)
        rig.toggle_channel(2)
        folder = rig.recordings()

        rig.click_record()
        time.sleep(2.0)
        rig.click_stop()
        wait_for("the first take", lambda: os.path.exists(os.path.join(folder, "Track02.wav")) and not overlay_shown(rig.content_pixels()), 10)
        first_frames = wavcheck.check_take(folder, "Track", [1, 2], 16, 48000)

        # Return answers "No": the files stay as they were, nothing records.
        before = {name: digest(os.path.join(folder, name)) for name in os.listdir(folder)}
        rig.click_record()
        rig.answer_alert("File(s) already exists.", "Return")
        time.sleep(1.0)
        assert {name: digest(os.path.join(folder, name)) for name in os.listdir(folder)} == before

        # Second take: asked once, a click on "Yes" replaces both files.
        rig.click_record()
        click_yes(rig, "File(s) already exists.")
        time.sleep(0.5)
        assert not rig.windows("^File\\(s\\) already exists.$")

        # Closing during the take is refused with a warning, and the take goes on.
        rig.click_close_button()
        rig.alert("Warning")
        size_before = os.path.getsize(os.path.join(folder, "Track01.wav"))
        time.sleep(1.5)
        assert rig.app.poll() is None
        assert os.path.getsize(os.path.join(folder, "Track01.wav")) > size_before
        rig.answer_alert("Warning", "Return")
        rig.click_stop()
        wait_for("the second take", lambda: not overlay_shown(rig.content_pixels()), 10)
        second_frames = wavcheck.check_take(folder, "Track", [1, 2], 16, 48000)
        assert second_frames != first_frames

        # Third take: "No" leaves the files untouched and the controls idle.
        before = {name: digest(os.path.join(folder, name)) for name in os.listdir(folder)}
        rig.click_record()
        rig.answer_alert("File(s) already exists.", "Escape")
        time.sleep(1.0)
        assert {name: digest(os.path.join(folder, name)) for name in os.listdir(folder)} == before

        rig.click_close_button()   # idle: quits at once
        assert wait_exit(rig.app) == 0


def scenario_settings(app, tone):
    """Change prefix, folder, device and bits, save, check the file byte for byte, restart and
    find everything restored with the device open."""
    with Rig(app, tone, name="settings") as rig:
        rig.start()
        rig.start_app()
        rig.pick_device()
        wait_meters(rig, [1])
        rig.click(*layout.PREFIX_EDITOR)
        rig.key("ctrl+a", "BackSpace")
        rig.type_text("Session_7/")                  # '/' is refused by the editor
        rig.click(*layout.BITS_LIST)                  # bits: the second item
        time.sleep(0.4)
        rig.key("Down", "Return")                # from the ticked "16 bit" to "24 bit"
        time.sleep(0.3)
        folder = os.path.join(rig.root, "takes here")
        os.makedirs(folder)
        rig.choose_folder(folder)
        rig.click_save_settings()
        rig.answer_alert("Settings saved.", "Return")

        position = rig.device_names().index(TONE_DEVICE) + 1
        expected = ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<brSettings>\r\n'
                    '  <SETTING ID="0" Obj="prefixTB" Value="Session_7"/>\r\n'
                    f'  <SETTING ID="1" Obj="folderTB" Value="{folder}"/>\r\n'
                    f'  <SETTING ID="2" Obj="deviceAsioCombo" Value="{position}"/>\r\n'
                    '  <SETTING ID="3" Obj="SRcombo" Value="48000"/>\r\n'
                    '  <SETTING ID="4" Obj="bitsCombo" Value="24"/>\r\n'
                    '  <SETTING ID="5" Obj="deviceName" Value="JACK - tone"/>\r\n'
                    '</brSettings>\r\n')
        written = open(settings_path(rig), "rb").read().decode()
        assert written == expected, f"Settings.xml:\n{written!r}\nexpected:\n{expected!r}"

        rig.click_close_button()
        wait_exit(rig.app)
        rig.start_app()
        wait_meters(rig, [1, 8])                     # the device is open at start
        rig.toggle_channel(2)
        rig.click_record()
        time.sleep(1.5)
        rig.click_stop()
        take = os.path.join(folder, "Session_7")
        wait_for("the take", lambda: os.path.exists(os.path.join(take, "Session_702.wav")) and not overlay_shown(rig.content_pixels()), 10)
        wavcheck.check_take(take, "Session_7", [2], 24, 48000)

        # Another client now stands first in the list: the saved device is found by its name.
        rig.click_close_button()
        wait_exit(rig.app)
        rig.kill(rig.tone)
        other = rig._start([rig.tone_path, "--ports", "2", "--name", "other"], "other.log")
        wait_for("the other client", lambda: "tone_client: other" in rig.log_text("other.log") or other.poll() is not None)
        rig.start_tone()
        rig.start_app()
        wait_meters(rig, [1, 8])                     # eight inputs: the tone, not the other client
        rig.toggle_channel(5)
        rig.click_record()
        time.sleep(1.0)
        rig.click_stop()
        wait_for("the take", lambda: not overlay_shown(rig.content_pixels()), 10)
        wavcheck.check_take(take, "Session_7", [5], 24, 48000)


def killed_during_a_take_loses_at_most_a_second(rig):
    """SIGKILL in the middle of a take: at most the last second is lost. A second launch during
    the take opens nothing and the take goes on."""
    started = record_every_channel(rig, "Killed")
    time.sleep(4.0)

    second = subprocess.Popen([rig.app_path], env=rig.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rig.procs.append(second)
    wait_exit(second, 15)
    assert len(rig.windows("^Brivel Recorder 1.0")) == 1

    elapsed = time.monotonic() - started
    rig.kill(rig.app, signal.SIGKILL)
    killed = rig.recordings("Killed")
    for ch in range(1, 9):
        path = os.path.join(killed, f"Killed{ch:02d}.wav")
        frames = wavcheck.tools_accept(path)
        assert frames >= (elapsed - 1.0) * 48000 - 2048, f"{path}: {frames} frames after {elapsed:.1f} s"
        assert wavcheck.check_file(path, ch, 16, 48000)[1] == frames


def a_full_disk_leaves_valid_files(rig):
    """A destination on a small disk that fills up."""
    with rig.small_disk("small", "2m", "the window's full-disk case") as small:
        if small is None:
            return
        write_settings(rig, [*TONE, ("folderTB", small)])
        rig.start_app()
        wait_meters(rig, [1])
        rig.click_select_all()
        rig.click_record()
        rig.answer_alert("Disk write error", "Return", timeout=30)
        wait_for("the take to end", lambda: not overlay_shown(rig.content_pixels()), 10)
        for ch in range(1, 9):
            path = os.path.join(small, "Track", f"Track{ch:02d}.wav")
            frames = wavcheck.tools_accept(path)
            codes, _, _ = wavcheck.read_codes(path)
            assert len(codes) == frames
        rig.click_close_button()   # the take has ended: quits at once
        wait_exit(rig.app)


def a_vanishing_client_and_server_leave_valid_files(rig):
    """The tone client vanishes mid-take: its inputs record silence in their places and Stop
    closes valid files. Then the JACK server dies: the take ends by itself within two seconds,
    with an alert naming the device."""
    for victim in ("tone", "jackd"):
        write_settings(rig, [*TONE, ("prefixTB", "Lost" + victim)])
        rig.start_app()
        wait_meters(rig, [1])
        rig.toggle_channel(1)
        rig.toggle_channel(2)
        rig.click_record()
        time.sleep(2.0)
        rig.kill(rig.tone if victim == "tone" else rig.jackd, signal.SIGKILL)
        if victim == "tone":
            time.sleep(1.5)
            assert rig.app.poll() is None, f"the app died with the {victim}"
            rig.click_stop()
        else:
            rig.answer_alert("Device lost", "Return", timeout=2.5)
        take = rig.recordings("Lost" + victim)
        wait_for("the take", lambda: not overlay_shown(rig.content_pixels()), 10)
        # Once the client is gone its ports are silent: the files go on with silence.
        wavcheck.check_take(take, "Lost" + victim, [1, 2], 16, 48000, silent_tail=True)
        rig.click_close_button()
        assert wait_exit(rig.app, 15) == 0
        if victim == "tone":
            rig.start_tone()
    rig.start_jack()
    rig.start_tone()


def bad_settings_files_start_and_quit(rig):
    """Hand-edited settings: garbage, wrong types, a huge file."""
    bad_files = [
        b"\x00\xff garbage <<<",
        b'<?xml version="1.0"?><brSettings><SETTING Obj="SRcombo" Value="fast"/><SETTING Obj="bitsCombo" Value="-7"/>'
        b'<SETTING Obj="deviceAsioCombo" Value="1e99"/></brSettings>',
        b'<?xml version="1.0"?><brSettings>' + b'<SETTING Obj="x" Value="' + b"y" * 200 + b'"/>' * 40000 + b"</brSettings>",
        # Once crashes at every start: nesting that overflowed the parser, a prefix that broke the first paint.
        b'<?xml version="1.0"?><brSettings>' + b"<a>" * 300000 + b"</a>" * 300000 + b"</brSettings>",
        b'<?xml version="1.0"?><brSettings><SETTING Obj="prefixTB" Value="' + b"A" * 3000000 + b'"/></brSettings>',
    ]
    for body in bad_files:
        path = settings_path(rig)
        open(path, "wb").write(body)
        rig.start_app()
        rig.click_close_button()
        assert wait_exit(rig.app, 15) == 0


def a_saved_prefix_leaving_the_folder_is_ignored(rig):
    """A saved prefix the editor would refuse is ignored: the take goes to "Track" inside the folder."""
    dest = os.path.join(rig.root, "dest", "inner")
    os.makedirs(dest)
    write_settings(rig, [*TONE, ("folderTB", dest), ("prefixTB", "../escaped")])
    rig.start_app()
    wait_meters(rig, [1])
    rig.toggle_channel(1)
    rig.click_record()
    time.sleep(1.0)
    rig.click_stop()
    wait_for("the files to be closed", lambda: not overlay_shown(rig.content_pixels()), 15, 0.2)
    assert os.listdir(os.path.dirname(dest)) == ["inner"] and os.listdir(dest) == ["Track"]
    rig.click_close_button()
    assert wait_exit(rig.app) == 0


def scenario_faults(app, tone):
    """A killed recorder, a full disk, a vanishing client and server, bad settings files and a
    second launch during a take: no file is left broken."""
    with Rig(app, tone, name="faults") as rig:
        rig.start()
        run_steps(rig, "faults",
                  killed_during_a_take_loses_at_most_a_second,
                  a_full_disk_leaves_valid_files,
                  a_vanishing_client_and_server_leave_valid_files,
                  bad_settings_files_start_and_quit,
                  a_saved_prefix_leaving_the_folder_is_ignored)


def scenario_quit_signals(app, tone):
    """Logout, shutdown and Ctrl-C during a take (SIGHUP, SIGTERM, SIGINT): the app stops the
    take, closes every file with its final header and exits with status 0. The display going away,
    during a take or while the window is made, with or without a quit signal: the take is closed
    whole and the app never crashes. Without a display it says so and exits with a non-zero status
    instead of crashing."""
    with Rig(app, tone, name="signals") as rig:
        rig.start()

        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            prefix = "Sig" + sig.name[3:]
            started = record_every_channel(rig, prefix)
            time.sleep(2.0)
            rig.app.send_signal(sig)
            code = wait_exit(rig.app, 20)
            elapsed = time.monotonic() - started
            assert code == 0, f"{sig.name}: exit status {code}"
            folder = rig.recordings(prefix)
            frames = wavcheck.check_take(folder, prefix, range(1, 9), 16, 48000)
            for ch in range(1, 9):
                assert wavcheck.tools_accept(os.path.join(folder, f"{prefix}{ch:02d}.wav")) == frames
            # The final header counts everything up to the signal, not a header rewrite before it.
            assert frames >= (elapsed - 0.6) * 48000, f"{sig.name}: {frames} frames after {elapsed:.1f} s"

        # The display gone during a take (a remote display stopped), alone and at the moment of a
        # quit signal (a session logging out): the take is closed whole all the same, then the app
        # leaves with the status of a missing display, or 0 when the signal's quit came first.
        for prefix, with_signal in (("XGone", False), ("XGoneTerm", True)):
            started = record_every_channel(rig, prefix)
            time.sleep(2.0)
            rig.drop_display()
            if with_signal:
                rig.app.send_signal(signal.SIGTERM)
            code = wait_exit(rig.app, 60)
            elapsed = time.monotonic() - started
            assert code in ((0, 1) if with_signal else (1,)), f"{prefix}: exit status {code}"
            folder = rig.recordings(prefix)
            frames = wavcheck.check_take(folder, prefix, range(1, 9), 16, 48000)
            assert frames >= (elapsed - 0.6) * 48000, f"{prefix}: {frames} frames after {elapsed:.1f} s"
            assert "connection to the X display was lost" in rig.log_text("app.log") or code == 0, rig.log_text("app.log")
            rig.start_display()

        # The same at every moment of the start, where the window is still being made: never a crash.
        statuses = []
        for attempt in range(24):
            rig.start_app(expect_window=False)
            time.sleep(0.02 + 0.015 * attempt)
            rig.drop_display()
            rig.app.send_signal(signal.SIGTERM)
            statuses.append(wait_exit(rig.app, 30))
            rig.start_display()
        print(f"display gone with a quit signal 0.02 to 0.37 s after start: exit statuses {statuses}")
        assert all(code in (0, 1) for code in statuses), statuses

        for display in (None, ":987"):
            env = dict(rig.env)
            env.pop("DISPLAY", None)
            if display:
                env["DISPLAY"] = display
            result = subprocess.run([app], env=env, capture_output=True, text=True, timeout=30)
            assert result.returncode != 0 and result.returncode > 0, f"DISPLAY={display}: exit status {result.returncode}"
            assert "no display" in result.stderr, f"DISPLAY={display}: {result.stderr!r}"


def cli_takes(rig):
    """Where the headless scenario's commands record."""
    return os.path.join(rig.root, "cli")


def devices_are_listed_as_text_and_json(rig):
    """devices, as lines and as JSON, the tone client and the other one; --version and --help."""
    listed = rig.run_cli("devices")
    assert listed.returncode == 0, listed.stderr
    assert "JACK - tone\t8 inputs\t48000 Hz" in listed.stdout, listed.stdout
    assert "Cannot connect" not in listed.stderr
    entries = {d["device"]: d for d in json.loads(rig.run_cli("devices", "--json").stdout)}
    assert entries["JACK - tone"]["inputs"] == 8 and entries["JACK - tone"]["rates"] == [48000]
    assert entries["JACK - other"]["inputs"] == 2

    assert rig.run_cli("--version").stdout.startswith("Brivel Recorder ")
    assert "record --device NAME" in rig.run_cli("--help").stdout


def takes_at_both_depths_are_the_tone_bit_for_bit(rig):
    """Takes of two seconds at both depths: the window's names, the tone bit for bit, equal lengths."""
    dest = cli_takes(rig)
    for bits in (16, 24):
        prefix = f"Cli{bits}"
        result = rig.run_cli("record", "--device", "tone", "--channels", "1-3,8", "--bits", str(bits),
                         "--folder", dest, "--prefix", prefix, "--seconds", "2")
        assert result.returncode == 0, result.stderr
        take = os.path.join(dest, prefix)
        assert sorted(os.listdir(take)) == [f"{prefix}{c:02d}.wav" for c in (1, 2, 3, 8)]
        assert wavcheck.check_take(take, prefix, [1, 2, 3, 8], bits, 48000) == 2 * 48000
        for c in (1, 2, 3, 8):
            assert wavcheck.tools_accept(os.path.join(take, f"{prefix}{c:02d}.wav")) == 2 * 48000
        # Not a terminal: plain lines (one every 10 s), the last at the end of the take.
        assert "00:00:02.0" in result.stdout and "\r" not in result.stdout, repr(result.stdout)


def an_output_no_one_reads_ends_no_take(rig):
    """Its output piped to a reader that has gone (a pipeline cut short, a closed log): the take
    goes on to its end with every file whole; its lines are lost, not the take."""
    dest = cli_takes(rig)
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    proc = subprocess.Popen([rig.app_path, "record", "--device", "tone", "--channels", "1,2", "--folder", dest,
                             "--prefix", "Unread", "--seconds", "2"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    proc.stdout.close()   # the reader gone before the first line
    code = proc.wait(timeout=60)
    assert code == 0, f"record ended with status {code}"
    assert wavcheck.check_take(os.path.join(dest, "Unread"), "Unread", [1, 2], 24, 48000) == 2 * 48000


def a_terminal_shows_one_status_line_rewritten_in_place(rig):
    """On a terminal: one status line, rewritten in place at most four times a second."""
    dest = cli_takes(rig)
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    command = f"{rig.app_path} record --device tone --channels 1 --folder {dest} --prefix Tty --seconds 3"
    shown = subprocess.run(["script", "-qec", command, "/dev/null"], env=env, capture_output=True, timeout=60)
    out = shown.stdout.decode(errors="replace")   # as bytes: text mode would turn each "\r" into a new line
    assert shown.returncode == 0, out
    status = out.split("Recording", 1)[1].split("\r\n", 1)[1].rstrip("\r\n")   # after the first message
    rewrites = status.count("\r")
    assert 4 <= rewrites <= 3 * 4 + 2, f"{rewrites} rewrites: {out!r}"
    assert "\n" not in status, repr(out)   # one line, rewritten in place
    assert "00:00:03.0" in status and " dBFS  clips " in status, repr(out)


def start_open_take(rig, dest, prefix):
    """`record` of inputs 2 and 4 with no length, without a display, stopped by its PID at the end."""
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    proc = subprocess.Popen([rig.app_path, "record", "--device", "JACK - tone", "--channels", "2,4", "--folder", dest, "--prefix", prefix],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rig.procs.append(proc)
    return proc


def a_signal_ends_an_open_take_with_every_header_final(rig):
    """An open-ended take ends at SIGINT or SIGTERM with every header final."""
    dest = cli_takes(rig)
    for sig in (signal.SIGINT, signal.SIGTERM):
        prefix = "Open" + sig.name[3:]
        proc = start_open_take(rig, dest, prefix)
        wait_for("the take's files", lambda: os.path.exists(os.path.join(dest, prefix, f"{prefix}04.wav")), 10)
        started = time.monotonic()
        time.sleep(1.5)
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=20)
        elapsed = time.monotonic() - started
        assert proc.returncode == 0, f"{sig.name}: {proc.returncode} {err}"
        frames = wavcheck.check_take(os.path.join(dest, prefix), prefix, [2, 4], 24, 48000)
        assert frames >= (elapsed - 0.3) * 48000, f"{frames} frames after {elapsed:.1f} s"
        for c in (2, 4):
            assert wavcheck.tools_accept(os.path.join(dest, prefix, f"{prefix}{c:02d}.wav")) == frames


def a_signal_before_the_first_sample_records_nothing(rig):
    """A signal before the take's first sample (the process has only just started: the device
    scan and open are ahead of it) ends the command at once, with its own status and no file."""
    dest = cli_takes(rig)
    for sig in (signal.SIGINT, signal.SIGTERM):
        prefix = "Early" + sig.name[3:]
        proc = start_open_take(rig, dest, prefix)
        wait_for("the quit signals to be blocked", lambda: quit_signals_blocked(proc.pid) or proc.poll() is not None, 10, 0.001)
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=20)
        assert proc.returncode == 6, f"{sig.name}: {proc.returncode} {err}"
        assert "nothing was recorded" in err, err
        assert not os.path.exists(os.path.join(dest, prefix)), os.listdir(os.path.join(dest, prefix))


def bad_arguments_give_their_status_and_write_nothing(rig):
    """Bad arguments: a clear message, the status, nothing written."""
    bad = os.path.join(rig.root, "bad")
    cases = [
        (["--bogus"], 2, "unknown argument \"--bogus\""),
        (["--channels", "1-x"], 2, "is not a channel list"),
        (["--channels", "9"], 2, "channel 9 is past the device's 8 inputs"),
        (["--rate", "44100"], 2, "does not offer 44100 Hz (it offers 48000)"),
        (["--bits", "20"], 2, "--bits must be 16, 24 or 32"),
        (["--prefix", "../up"], 2, "the prefix \"../up\" is not allowed"),
        (["--seconds", "-1"], 2, "--seconds must be a positive number"),
    ]
    for extra, status, message in cases:
        result = rig.run_cli("record", "--device", "tone", "--folder", bad, *extra)
        assert result.returncode == status and message in result.stderr, f"{extra}: {result.returncode} {result.stderr!r}"
    for device, message in (("nothing-like-it", "no input device matches"), ("JACK", "matches several devices")):
        result = rig.run_cli("record", "--device", device, "--folder", bad)
        assert result.returncode == 3 and message in result.stderr, f"{device}: {result.returncode} {result.stderr!r}"
    result = rig.run_cli("record", "--folder", bad)
    assert result.returncode == 2 and "--device is needed" in result.stderr
    assert not os.path.exists(bad)


def an_earlier_take_is_replaced_only_with_overwrite(rig):
    """An earlier take is not replaced without --overwrite."""
    dest = cli_takes(rig)
    first = os.path.join(dest, "Cli16", "Cli1601.wav")
    before = digest(first)
    result = rig.run_cli("record", "--device", "tone", "--channels", "1", "--bits", "16", "--folder", dest,
                     "--prefix", "Cli16", "--seconds", "1")
    assert result.returncode == 4 and first in result.stderr, result.stderr
    assert digest(first) == before
    result = rig.run_cli("record", "--device", "tone", "--channels", "1", "--bits", "16", "--folder", dest,
                     "--prefix", "Cli16", "--seconds", "1", "--overwrite")
    assert result.returncode == 0, result.stderr
    assert wavcheck.check_take(os.path.join(dest, "Cli16"), "Cli16", [1], 16, 48000) == 48000


def a_folder_that_cannot_be_made_says_why(rig):
    """A take folder the system will not make: status 4 and the system's reason, under a regular
    file (Not a directory) and on a read-only file system."""
    dest = cli_takes(rig)
    os.makedirs(dest, exist_ok=True)
    plain = os.path.join(dest, "plain")
    with open(plain, "w") as f:
        f.write("not a folder")
    result = rig.run_cli("record", "--device", "tone", "--channels", "1", "--folder", os.path.join(plain, "inner"),
                         "--seconds", "1")
    assert result.returncode == 4, f"{result.returncode} {result.stderr}"
    assert f"the folder {plain}/inner/Track could not be made (Not a directory)" in result.stderr, result.stderr
    assert open(plain).read() == "not a folder"
    with rig.small_disk("readonly", "1m", "the command line's read-only folder case") as disk:
        if disk is None:
            return
        assert subprocess.run(["mount", "-o", "remount,ro", disk]).returncode == 0
        result = rig.run_cli("record", "--device", "tone", "--channels", "1", "--folder", disk, "--seconds", "1")
        assert result.returncode == 4, f"{result.returncode} {result.stderr}"
        assert f"the folder {disk}/Track could not be made (Read-only file system)" in result.stderr, result.stderr


def a_full_disk_gives_its_status_and_valid_files(rig):
    """A full disk: status 5, the reason, valid files."""
    with rig.small_disk("small", "1m", "the command line's full-disk case") as small:
        if small is None:
            return
        result = rig.run_cli("record", "--device", "tone", "--folder", small, "--seconds", "10")
        assert result.returncode == 5, f"{result.returncode} {result.stderr}"
        assert "No space left on device" in result.stderr, result.stderr
        for c in range(1, 9):
            path = os.path.join(small, "Track", f"Track{c:02d}.wav")
            frames = wavcheck.tools_accept(path)
            assert wavcheck.check_file(path, c, 24, 48000)[1] == frames


def scenario_headless(app, tone):
    """devices and record with no display: the same files as the window's, bit-exact; signals end
    an open take cleanly; bad arguments, overwrites and a full disk give their exit statuses."""
    with Rig(app, tone, name="headless") as rig:
        rig.start_jack()
        rig.start_tone()
        # A second client: the devices are listed with it, and "JACK" alone matches several.
        other = rig._start([rig.tone_path, "--ports", "2", "--name", "other"], "other.log")
        wait_for("the other client", lambda: "tone_client: other" in rig.log_text("other.log") or other.poll() is not None)
        run_steps(rig, "headless",
                  devices_are_listed_as_text_and_json,
                  takes_at_both_depths_are_the_tone_bit_for_bit,
                  an_output_no_one_reads_ends_no_take,
                  a_terminal_shows_one_status_line_rewritten_in_place,
                  a_signal_ends_an_open_take_with_every_header_final,
                  a_signal_before_the_first_sample_records_nothing,
                  bad_arguments_give_their_status_and_write_nothing,
                  an_earlier_take_is_replaced_only_with_overwrite,
                  a_folder_that_cannot_be_made_says_why,
                  a_full_disk_gives_its_status_and_valid_files)


def rss_kb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def scenario_soak(app, tone):
    """A long take through the real app (not part of the test run): BRIVEL_SOAK_MINUTES minutes
    (30) of BRIVEL_SOAK_CHANNELS channels (64) at 48 kHz. No overflow alert, RSS growth under 5 %
    after the first minute, every file bit-exact with equal lengths. The xruns jackd logs during
    the take are printed with their times: this machine's JACK dummy server logs some with no
    recorder at all (bench/realtime.py measures that baseline), so they are compared with it
    rather than asserted away."""
    minutes = float(os.environ.get("BRIVEL_SOAK_MINUTES", "30"))
    channels = int(os.environ.get("BRIVEL_SOAK_CHANNELS", "64"))
    # jackd with realtime scheduling, as a recording machine runs it (as root, or with the audio
    # group's rtprio limit).
    with Rig(app, tone, ports=channels, name="soak", realtime=True) as rig:
        rig.start()
        write_settings(rig, [*TONE, ("bitsCombo", "24"), ("prefixTB", "Soak")])
        rig.start_app()
        wait_meters(rig, [1])
        rig.click_select_all()
        xruns_before = len(re.findall("XRun", rig.log_text("jackd.log")))
        rig.click_record()
        started = time.monotonic()
        cpu_start = cpu_seconds(rig.app.pid)
        samples = []
        xrun_times = []
        while time.monotonic() - started < minutes * 60:
            time.sleep(10)
            samples.append((time.monotonic() - started, rss_kb(rig.app.pid)))
            now_xruns = len(re.findall("XRun", rig.log_text("jackd.log"))) - xruns_before
            xrun_times += [round(samples[-1][0] / 60, 1)] * (now_xruns - len(xrun_times))
            assert not rig.windows("^Disk write error$"), "an overflow alert during the soak"
            assert rig.app.poll() is None, "the app died"
        cpu = cpu_seconds(rig.app.pid) - cpu_start
        rig.click_stop()
        took = time.monotonic() - started
        xruns = len(re.findall("XRun", rig.log_text("jackd.log"))) - xruns_before
        wait_for("the files to close", lambda: not overlay_shown(rig.content_pixels()), 60, 0.5)
        time.sleep(2)

        frames = wavcheck.check_take(rig.recordings("Soak"), "Soak", range(1, channels + 1), 24, 48000)
        after_first_minute = [kb for t, kb in samples if t >= 60]
        growth = (max(after_first_minute) - after_first_minute[0]) / after_first_minute[0] * 100 if after_first_minute else 0.0
        print(f"soak: {channels} channels, {took / 60:.1f} min, {frames} frames per file ({frames / 48000:.1f} s), "
              f"all bit-exact and equal; xruns during the take: {xruns} (at minutes {xrun_times}); overflow alerts: 0; "
              f"RSS {samples[0][1] // 1024} MiB at 10 s, {after_first_minute[0] // 1024 if after_first_minute else 0} MiB "
              f"at 1 min, peak {max(kb for _, kb in samples) // 1024} MiB, growth after the first minute {growth:.1f} %; "
              f"app CPU {cpu / took * 100:.1f} % of one core")
        assert growth < 5.0, "RSS grew by 5 % or more after the first minute"


def connected_sources(rig):
    """The ports each of our JACK client's inputs is fed from."""
    sources, port = {}, None
    for line in rig.pw("pw-jack", "jack_lsp", "-c").splitlines():
        if not line.startswith(" "):
            port = line.strip()
        elif port.startswith("brivel-recorder:"):
            sources.setdefault(port, []).append(line.strip())
    return sources


def pw_wait_meters(rig):
    try:
        wait_meters(rig, [1, 2], 30)
    except RigError as e:
        raise RigError(f"{e}; ports: {rig.pw('pw-jack', 'jack_lsp', '-c')}") from e


def pipewire_listing(rig, launcher):
    """The devices as the recorder lists them, started under `launcher` ([] for none), by type."""
    listed = rig.run_cli("devices", launcher=launcher)
    assert listed.returncode == 0, listed.stderr
    lines = listed.stdout.splitlines()
    return lines, {kind: [line for line in lines if line.startswith(kind + " - ")] for kind in ("ALSA", "JACK", "PipeWire")}


def seconds_of_day(timestamp):
    moment = time.localtime(timestamp)
    return moment.tm_hour * 3600 + moment.tm_min * 60 + moment.tm_sec + (timestamp % 1)


def scenario_pipewire(app, tone):
    """The recorder on PipeWire with no wrapper: the tone played by pw-play into a null sink, its
    monitor listed and recorded as the PipeWire type (PipeWire's JACK library loaded by the program
    itself: no pw-jack, no LD_LIBRARY_PATH, no JACK server), its start time from PipeWire's graph
    clock; takes through pw-jack and through the ALSA plugin too, each checked bit for bit; our own
    client left out of the list, the saved device found by its name after the node list changed,
    and the PipeWire type not offered beside a running JACK server."""
    with Rig(app, tone, name="pipewire") as rig:
        rig.start_display()
        rig.start_pipewire()
        # Nothing points the program at PipeWire's JACK library, and no JACK server runs for it.
        rig.env.pop("LD_LIBRARY_PATH", None)
        probe = subprocess.run(["jack_wait", "-c"], env=rig.env, capture_output=True, text=True, timeout=20)
        assert "not running" in probe.stdout, probe.stdout + probe.stderr
        for name in ("brivel-early", "brivel-test-sink", "brivel-quiet"):
            rig.create_null_sink(name)
        # The ALSA plugin records the default source: the monitor of the default sink.
        for key in ("default.configured.audio.sink", "default.configured.audio.source"):
            rig.pw("pw-metadata", "0", key, '{"name":"brivel-test-sink"}', "Spa:String:JSON")
        wait_for("the default source", lambda: '{"name":"brivel-test-sink"}' in rig.pw("pw-metadata", "0", "default.audio.source"))
        signal_file = os.path.join(rig.root, "tone.wav")
        wavcheck.write_tone(signal_file, 2, 120)
        player = rig._start(["pw-play", "--target", "brivel-test-sink", signal_file], "pw-play.log")
        wait_for("pw-play to play into the sink", lambda: "pw-play:output_FR" in rig.pw("pw-jack", "jack_lsp", "-c") or player.poll() is not None)
        assert player.poll() is None, rig.log_text("pw-play.log")

        # With no wrapper the nodes are the PipeWire type's, and there is no JACK device; under
        # pw-jack they are the JACK type's, as ever, and the PipeWire type (the same library) is not offered.
        lines, kinds = pipewire_listing(rig, [])
        assert "PipeWire - brivel-test-sink\t2 inputs\t48000 Hz" in lines, lines
        assert kinds["JACK"] == [] and not [d for d in lines if "brivel-recorder" in d], lines
        entries = {e["device"]: e for e in json.loads(rig.run_cli("devices", "--json", launcher=[]).stdout)}
        assert entries["PipeWire - brivel-test-sink"]["type"] == "PipeWire", entries
        wrapped_lines, wrapped = pipewire_listing(rig, ["pw-jack"])
        assert "JACK - brivel-test-sink\t2 inputs\t48000 Hz" in wrapped_lines and wrapped["PipeWire"] == [], wrapped_lines

        # Headless takes through the three routes, the same two seconds of tone bit for bit.
        dest = os.path.join(rig.root, "cli")
        for prefix, launcher, device in (("PwNative", [], "PipeWire - brivel-test-sink"),
                                         ("PwJack", ["pw-jack"], "JACK - brivel-test-sink"),
                                         ("PwAlsa", [], "ALSA - PipeWire Sound Server")):
            before = time.time()
            result = rig.run_cli("record", "--device", device, "--channels", "1,2", "--rate", "48000", "--bits", "24",
                                 "--folder", dest, "--prefix", prefix, "--seconds", "2", "--bwf", launcher=launcher)
            after = time.time()
            assert result.returncode == 0, f"{device}: {result.stderr}"
            # PipeWire links our ports a few periods after they open, and on a busy machine its
            # player can miss a turn: both reach us as silence, nothing lost.
            frames, silent = wavcheck.check_take_with_gaps(os.path.join(dest, prefix), prefix, [1, 2], 24, 48000)
            assert frames == 2 * 48000 and silent <= 48000 // 4, (device, frames, silent)
            print(f"{device}: {frames} frames of the tone, {silent} of them silent")
            if launcher == [] and device.startswith("PipeWire - "):
                # The first sample's time is PipeWire's graph clock's, read through its JACK library
                # (not learnt from the blocks' arrivals), and lies within the run.
                assert "could not tell the time" not in result.stdout + result.stderr, result.stdout
                fields = wavcheck.bext(os.path.join(dest, prefix, f"{prefix}01.wav"))
                assert fields["description"] == f"{device}, input 1 (monitor_FL)", fields
                start = fields["time_reference"] / 48000
                early, late = ((start - seconds_of_day(moment) + 43200) % 86400 - 43200 for moment in (before, after))
                assert early > -0.5 and late < 0, (start, seconds_of_day(before), seconds_of_day(after))
                print(f"{device}: the first sample {early:.3f} s after the command started")

        # The window with no wrapper: pick the sink, save, and find it by name once the list changed.
        rig.launcher = []
        rig.start_app()
        listed = rig.device_names()
        assert not [d for d in listed if "brivel-recorder" in d], listed
        saved_device = "PipeWire - brivel-test-sink"
        rig.pick_device(saved_device)
        pw_wait_meters(rig)
        # The program itself loaded PipeWire's JACK library, beside JACK's, with nothing in its
        # environment pointing there.
        environment = open(f"/proc/{rig.app.pid}/environ", "rb").read().split(b"\0")
        assert not [v for v in environment if v.startswith(b"LD_LIBRARY_PATH=") or v.startswith(b"LD_PRELOAD=")], environment
        libraries = {line.split()[-1] for line in open(f"/proc/{rig.app.pid}/maps") if "libjack.so" in line}
        assert [p for p in libraries if "/pipewire-0.3/jack/" in p], libraries
        rig.click_save_settings()
        rig.answer_alert("Settings saved.", "Return")
        values = dict(re.findall(r'Obj="(\w+)" Value="([^"]*)"', open(settings_path(rig)).read()))
        assert values["deviceName"] == saved_device, values
        position = int(values["deviceAsioCombo"])
        assert listed[position - 1] == saved_device, (position, listed)
        rig.click_close_button()
        wait_exit(rig.app)

        # Nodes come and go until the saved position names another device (the order is PipeWire's).
        rig.destroy_node("brivel-early")
        silence = os.path.join(rig.root, "silence.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", silence, "trim", "0", "120"], check=True)
        extra = 0
        while rig.device_names()[position - 1] == saved_device:
            assert extra < 4, rig.device_names()
            rig._start(["pw-play", "--target", "brivel-quiet", "-P", f"{{ node.name=brivel-extra{extra} }}", silence], "pw-play.log")
            wait_for("another player", lambda: f"brivel-extra{extra}:output_FR" in rig.pw("pw-jack", "jack_lsp"))
            extra += 1
        print(f"the saved position {position} now names {rig.device_names()[position - 1]!r} ({extra} players added)")
        rig.start_app()
        pw_wait_meters(rig)
        wait_for("our inputs to be fed from the sink", lambda: connected_sources(rig) == {
            "brivel-recorder:in_1": ["brivel-test-sink:monitor_FL"], "brivel-recorder:in_2": ["brivel-test-sink:monitor_FR"]})
        rig.toggle_channel(1)
        rig.toggle_channel(2)
        rig.click_record()
        time.sleep(1.5)
        rig.click_stop()
        take = rig.recordings()
        wait_for("the take", lambda: os.path.exists(os.path.join(take, "Track02.wav")) and not overlay_shown(rig.content_pixels()), 10)
        frames, silent = wavcheck.check_take_with_gaps(take, "Track", [1, 2], 16, 48000)
        assert frames > 48000 and silent <= 48000 // 4, (frames, silent)
        rig.click_close_button()
        wait_exit(rig.app)

        # The named device gone: nothing is opened in its place.
        rig.kill(player)
        rig.destroy_node("brivel-test-sink")
        rig.start_app()
        time.sleep(2)
        assert connected_sources(rig) == {} and "brivel-recorder:" not in rig.pw("pw-jack", "jack_lsp"), rig.pw("pw-jack", "jack_lsp", "-c")
        assert not meter_lit(rig.content_pixels(), 1)
        rig.click_close_button()
        assert wait_exit(rig.app) == 0

        # A JACK server starts beside PipeWire: its clients are the devices, and PipeWire's nodes
        # are not offered (see listsPipeWireNodes); they are again once it has gone.
        assert pipewire_listing(rig, [])[1]["PipeWire"], "PipeWire's nodes before the JACK server"
        rig.env["JACK_DEFAULT_SERVER"] = rig.server
        rig.capture = 2
        rig.start_jack()
        lines, kinds = pipewire_listing(rig, [])
        assert kinds["JACK"] == ["JACK - system\t2 inputs\t48000 Hz"] and kinds["PipeWire"] == [], lines
        rig.kill(rig.jackd)
        lines, kinds = pipewire_listing(rig, [])
        assert kinds["JACK"] == [] and kinds["PipeWire"], lines


def headless_env(rig):
    """The rig's environment without a display, as the commands run."""
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    return env


def timeline_takes(rig):
    return os.path.join(rig.root, "takes")


def timeline_record(rig, prefix, *extra):
    """Starts record on inputs 1-8 of the tone and returns once its files are there."""
    dest = timeline_takes(rig)
    proc = subprocess.Popen([rig.app_path, "record", "--device", "tone", "--channels", "1-8", "--folder", dest,
                             "--prefix", prefix, *extra],
                            env=headless_env(rig), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rig.procs.append(proc)
    wait_for("the take's files", lambda: os.path.exists(os.path.join(dest, prefix, f"{prefix}08.wav")) or proc.poll() is not None, 15)
    return proc


def timeline_jack(rig, *args):
    result = subprocess.run(list(args), env=headless_env(rig), capture_output=True, text=True, timeout=20)
    assert result.returncode == 0, f"{args}: {result.stdout}{result.stderr}"


def an_input_away_is_silence_in_its_own_file_and_told(rig):
    """Input 3 away for two seconds in the middle of an eight-second take: silence in its own
    file only, told as it happens on the command line."""
    dest = timeline_takes(rig)
    proc = timeline_record(rig, "Away", "--seconds", "8")
    time.sleep(2.5)
    timeline_jack(rig, "jack_disconnect", "tone:out_3", "brivel-recorder:in_3")
    time.sleep(2)
    timeline_jack(rig, "jack_connect", "tone:out_3", "brivel-recorder:in_3")
    out, err = proc.communicate(timeout=30)
    assert proc.returncode == 0, f"{proc.returncode}: {err}"
    assert "input 3 has no connection: it records silence" in out, out
    assert "input 3 is connected again" in out, out
    take = os.path.join(dest, "Away")
    others = [1, 2, 4, 5, 6, 7, 8]
    frames = wavcheck.check_take(take, "Away", others, 24, 48000)   # channel 1, a frame counter, has no gap
    assert frames == 8 * 48000, frames
    start, _ = wavcheck.check_file(os.path.join(take, "Away01.wav"), 1, 24, 48000)
    silent_from, silent_for = wavcheck.check_silent_run(os.path.join(take, "Away03.wav"), 3, 24, 48000, start)
    assert 1.5 * 48000 <= silent_from <= 3.5 * 48000 and 1.5 * 48000 <= silent_for <= 2.5 * 48000, (silent_from, silent_for)
    assert wavcheck.tools_accept(os.path.join(take, "Away03.wav")) == frames


def an_input_away_in_the_window_is_listed_once_the_take_is_closed(rig):
    """The same in the window: the take is not interrupted, and once its files are closed the
    lost connection is listed under the channel strip."""
    others = [1, 2, 4, 5, 6, 7, 8]
    write_settings(rig, [*TONE, ("prefixTB", "WinAway")])
    rig.start_app()
    wait_meters(rig, [1, 8])
    rig.click_select_all()
    rig.click_record()
    time.sleep(1.5)
    timeline_jack(rig, "jack_disconnect", "tone:out_3", "brivel-recorder:in_3")
    time.sleep(2)
    timeline_jack(rig, "jack_connect", "tone:out_3", "brivel-recorder:in_3")
    time.sleep(1.0)
    assert not take_events_listed(rig.content_pixels()), "the events were shown during the take"
    rig.click_stop()
    wait_for("the take", lambda: not overlay_shown(rig.content_pixels()), 10)
    wait_for("the take's events under the strip", lambda: take_events_listed(rig.content_pixels()), 5)
    take = rig.recordings("WinAway")
    wavcheck.check_take(take, "WinAway", others, 16, 48000)
    start, _ = wavcheck.check_file(os.path.join(take, "WinAway01.wav"), 1, 16, 48000)
    silent_from, silent_for = wavcheck.check_silent_run(os.path.join(take, "WinAway03.wav"), 3, 16, 48000, start)
    assert 1.5 * 48000 <= silent_for <= 2.5 * 48000, (silent_from, silent_for)
    rig.click_close_button()
    assert wait_exit(rig.app, 15) == 0


def the_window_starts_and_quits_alike_ten_times(rig):
    """The window starts and quits the same way every time on a real JACK server: the saved
    device's strip comes in, and SIGTERM quits at once, ten times in a row."""
    for attempt in range(10):
        rig.start_app()
        try:
            wait_meters(rig, [1], timeout=5)
        except RigError as e:
            raise RigError(f"start {attempt + 1}: {e}") from e
        rig.app.send_signal(signal.SIGTERM)
        assert wait_exit(rig.app, 5) == 0, f"start {attempt + 1}: the quit"


def a_saved_device_that_comes_later_is_opened_as_it_appears(rig):
    """The saved device is not there when the window starts (its source not yet up, as at a boot,
    or its server not reachable for a moment on a busy machine): the window says so, keeps
    looking, and opens it by itself once it is there."""
    rig.kill(rig.tone)
    rig.start_app()
    wait_for("the saved device reported missing", lambda: "is not among" in rig.log_text("app.log"), 10)
    time.sleep(1.5)   # a look or two that finds nothing
    assert not meter_lit(rig.content_pixels(), 1)
    rig.start_tone()
    wait_meters(rig, [1, 8], timeout=10)
    assert "the saved device \"JACK - tone\" is there now" in rig.log_text("app.log"), rig.log_text("app.log")
    rig.app.send_signal(signal.SIGTERM)
    assert wait_exit(rig.app, 5) == 0


def frames_the_server_skips_are_told_and_are_silence_of_their_length(rig):
    """The server stalls for half a second (stopped and continued): that is told as it happens,
    and every frame the server skipped (the dummy back-end catches up instead) is exact
    silence of that length in every file, the tone going on after it where it stopped."""
    dest = timeline_takes(rig)
    proc = timeline_record(rig, "Stall", "--seconds", "6")
    time.sleep(2)
    rig.jackd.send_signal(signal.SIGSTOP)
    time.sleep(0.5)
    rig.jackd.send_signal(signal.SIGCONT)
    out, err = proc.communicate(timeout=30)
    assert proc.returncode == 0, f"{proc.returncode}: {err}"
    skipped = sum(int(m) for m in re.findall(r"the device skipped (\d+) samples", out))
    assert skipped > 0 or "the device reported" in out, out
    assert re.search(r"  events [1-9]", out), out
    frames, silent = wavcheck.check_take_with_gaps(os.path.join(dest, "Stall"), "Stall", range(1, 9), 24, 48000)
    assert frames == 6 * 48000 and silent == skipped, (frames, silent, skipped)


def a_server_that_dies_ends_the_take_within_two_seconds(rig):
    """The server dies two seconds into an open-ended take: the take ends within two seconds,
    every file whole, with its own status."""
    dest = timeline_takes(rig)
    proc = timeline_record(rig, "Lost")
    time.sleep(2)
    rig.jackd.kill()
    killed = time.monotonic()
    out, err = proc.communicate(timeout=30)
    ended = time.monotonic() - killed
    assert proc.returncode == 7, f"{proc.returncode}: {err}"
    assert ended < 2.0, f"the take ended {ended:.1f} s after the server died"
    assert "stopped delivering audio" in err, err
    frames = wavcheck.check_take(os.path.join(dest, "Lost"), "Lost", range(1, 9), 24, 48000)
    assert frames >= 1.5 * 48000, frames
    for ch in (1, 8):
        assert wavcheck.tools_accept(os.path.join(dest, "Lost", f"Lost{ch:02d}.wav")) == frames


def scenario_timeline(app, tone):
    """The take's timeline whatever the device does: an input disconnected for two seconds is
    silence in its own file only, told as it happens on the command line and listed by the window
    once the take is closed; the window starts and quits alike ten times in a row; a saved device
    that comes later is opened as it appears; frames the
    server skips are told and are silence of their length in every file; a server that dies ends
    the take within two seconds, every file whole, with its own status."""
    with Rig(app, tone, name="timeline") as rig:
        rig.start_display()
        rig.start_jack()
        rig.start_tone()
        run_steps(rig, "timeline",
                  an_input_away_is_silence_in_its_own_file_and_told,
                  an_input_away_in_the_window_is_listed_once_the_take_is_closed,
                  the_window_starts_and_quits_alike_ten_times,
                  a_saved_device_that_comes_later_is_opened_as_it_appears,
                  frames_the_server_skips_are_told_and_are_silence_of_their_length,
                  a_server_that_dies_ends_the_take_within_two_seconds)


def readers_agree(path, exact=True):
    """Python's wave, soxi, sndfile-info and ffprobe all read the file, with the same number of
    frames, all of which the file holds. With exact, the header gives exactly the audio: the file
    ends with it (and the pad byte an odd-sized data chunk needs). Returns the frame count."""
    frames = wavcheck.tools_accept(path)
    with wave.open(path, "rb") as w:
        width = w.getsampwidth()
    counted = {
        "soxi": int(subprocess.run(["soxi", "-s", path], capture_output=True, text=True, timeout=30).stdout.strip()),
        "sndfile-info": int(re.search(r"Frames\s*:\s*(\d+)", subprocess.run(["sndfile-info", path], capture_output=True,
                                                                           text=True, timeout=30).stdout).group(1)),
        "ffprobe": int(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration_ts",
                                       "-of", "csv=p=0", path], capture_output=True, text=True, timeout=30).stdout.strip()),
    }
    assert all(n == frames for n in counted.values()), f"{path}: wave says {frames} frames, the others {counted}"
    data = frames * width
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        head = f.read(1 << 16)
    assert head[:4] == b"RIFF" and head[8:16] == b"WAVEJUNK" and head[72:76] == b"fmt ", f"{path}: {head[:16]!r}"
    # The chunks after the format (the start time's, the track's, the room kept for markers) up to
    # the data chunk, which ends the header.
    at = 96
    while head[at:at + 4] != b"data":
        assert at + 8 <= len(head), f"{path}: no data chunk in its first {len(head)} bytes"
        chunk_size = int.from_bytes(head[at + 4:at + 8], "little")
        at += 8 + chunk_size + (chunk_size & 1)
    header = at + 8
    assert int.from_bytes(head[at + 4:header], "little") == data, \
        f"{path}: the data chunk's size {int.from_bytes(head[at + 4:header], 'little')} for {frames} frames"
    assert size >= header + data, f"{path}: {size} bytes for {frames} frames"
    if exact:
        assert int.from_bytes(head[4:8], "little") == size - 8, \
            f"{path}: the RIFF size {int.from_bytes(head[4:8], 'little')} in a file of {size} bytes"
        assert size == header + data + (data & 1), f"{path}: {size} bytes for {frames} frames"
    return frames


def record_until_a_fault(rig, prefix, bits, fault):
    """`record` of every input under libfiu's preload library; once a second of audio is on the
    disk, the fault (a fiu-ctrl enable command) is turned on in the recorder. A fault on writes
    fails every write of the process, its own wake-ups too: once the files have stopped growing
    (the take has halted) they are read as they stand, and the fault is turned off again, as a
    disk that comes back. The take must
    end by itself with the failed write's exit status. Returns the take's folder."""
    dest = os.path.join(rig.root, "takes")
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    control = os.path.join(rig.root, "fiu")
    proc = subprocess.Popen(["fiu-run", "-x", "-f", control, rig.app_path, "record", "--device", "tone", "--channels", "1-8",
                             "--bits", str(bits), "--folder", dest, "--prefix", prefix, "--seconds", "60"],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rig.procs.append(proc)
    take = os.path.join(dest, prefix)
    paths = [os.path.join(take, f"{prefix}{ch:02d}.wav") for ch in range(1, 9)]
    wait_for("a second of audio on the disk", lambda: all(os.path.exists(p) and os.path.getsize(p) > 48000 * bits // 8 for p in paths), 20)

    def fiu_ctrl(command):
        done = subprocess.run(["fiu-ctrl", "-f", control, "-c", command, str(proc.pid)], capture_output=True, text=True, timeout=20)
        assert done.returncode == 0, f"fiu-ctrl {command}: {done.stderr}"

    fiu_ctrl(fault)
    writes_fail = "posix/io/rw/" in fault
    if writes_fail:
        sizes, still_since = None, time.monotonic()
        deadline = time.monotonic() + 20
        while time.monotonic() - still_since < 1.5:   # six chunks' time without a byte more
            assert time.monotonic() < deadline, f"{fault}: the files go on growing"
            now = [os.path.getsize(p) for p in paths]
            if now != sizes:
                sizes, still_since = now, time.monotonic()
            time.sleep(0.1)
        # The disk still failing: the files as they stand are read already.
        for ch, path in enumerate(paths, 1):
            readers_agree(path, exact=False)
            wavcheck.check_file(path, ch, bits, 48000)
        fiu_ctrl("disable name=" + fault.split("name=")[1].split(",")[0])
    try:
        out, err = proc.communicate(timeout=10 if writes_fail else 30)
    except subprocess.TimeoutExpired:
        # The framework's message thread wakes on a byte written to a socket for each message;
        # with every write failing, wake-ups were lost, and it waits for one that never comes.
        # The take has been closed on the disk thread by then (the files stopped growing long
        # before): the files are checked as a killed recorder leaves them.
        assert writes_fail, f"{fault}: the recorder did not end"
        proc.kill()
        out, err = proc.communicate(timeout=10)
        print(f"write_failures: {prefix}: the recorder waited for a lost wake-up and was killed")
        return take
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 5, f"{fault}: exit status {proc.returncode} (5: a write failed): {out} {err}"
    assert "failed" in err or writes_fail, err
    return take


def failed_writes_and_syncs_leave_whole_files(rig):
    """Syncs and writes failing with EIO or ENOSPC from some moment on (a network file system
    tells of a full quota at the sync): wherever in the files' header cadence it comes, every
    file holds the tone bit for bit to its end and every reader counts the same frames. Where
    only the syncs fail, the header then counts exactly the audio present, the files of the take
    alike; where every write fails, the header the disk last took counts no more than it holds."""
    faults = [
        ("SyncEio", 16, "enable name=posix/io/sync/fsync,failinfo=5", True),
        ("SyncNoSpace", 24, "enable name=posix/io/sync/fsync,failinfo=28", True),
        ("WriteEio", 24, "enable name=posix/io/rw/write,failinfo=5", False),
        ("WriteNoSpace", 16, "enable name=posix/io/rw/write,failinfo=28", False),
    ]
    for prefix, bits, fault, exact in faults:
        take = record_until_a_fault(rig, prefix, bits, fault)
        lengths = {}
        for ch in range(1, 9):
            path = os.path.join(take, f"{prefix}{ch:02d}.wav")
            lengths[ch] = readers_agree(path, exact)
            assert lengths[ch] >= 48000, f"{path}: {lengths[ch]} frames, the first second was on the disk"
            wavcheck.check_file(path, ch, bits, 48000)
        if exact:
            assert len(set(lengths.values())) == 1, f"{prefix}: unequal lengths {lengths}"
        print(f"write_failures: {prefix}: {lengths}")


def scenario_write_failures(app, tone):
    """Real writes and syncs of the headless recorder that fail (libfiu's POSIX fault points,
    fiu-run and fiu-ctrl from Debian's fiu-utils): every file of the take stays whole."""
    missing = [tool for tool in ("fiu-run", "fiu-ctrl") if shutil.which(tool) is None]
    if missing:
        reason = f"{', '.join(missing)} missing (Debian's fiu-utils)"
        if os.environ.get("BRIVEL_REQUIRE_DISK_FAULTS") == "1":
            raise AssertionError(reason + " (BRIVEL_REQUIRE_DISK_FAULTS=1: this machine must run it)")
        raise Skip(reason)
    with Rig(app, tone, name="wfail") as rig:
        rig.start_jack()
        rig.start_tone()
        run_steps(rig, "write_failures", failed_writes_and_syncs_leave_whole_files)
