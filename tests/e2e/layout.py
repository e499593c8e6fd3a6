"""The window's geometry for the scenarios, read from window/WindowLayout.h so that each number is
typed once. Points are in the window's content at its start size."""

import os
import re

_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window", "WindowLayout.h")


def _numbers():
    with open(_HEADER) as f:
        text = f.read()
    found = {}
    for declaration in re.findall(r"inline constexpr int ([^;]+);", text):
        for name, value in re.findall(r"(\w+)\s*=\s*(\d+)", declaration):
            found[name] = int(value)
    return found


L = _numbers()

WIDTH, HEIGHT = L["defaultWidth"], L["defaultHeight"]
_LISTS_Y = L["pickerTop"] + L["rowHeight"]                                   # the device row's lists
_DESTINATION_Y = L["pickerTop"] + 2 * L["rowHeight"] + L["gap"]
TAKE_ROW_Y = _DESTINATION_Y + L["destinationHeight"] + L["takeRowGap"]
STRIP_Y = L["stripTop"] + L["stripCaptionHeight"]                           # the columns' top
EVENTS_Y = STRIP_Y + L["stripHeight"] + 2 * L["selectAllGap"] + L["rowHeight"]   # the last take's events
COUNTER_X = L["margin"] + 2 * (L["takeButtonWidth"] + L["gap"])
DISK_PANEL = (L["margin"], HEIGHT - L["margin"] - L["diskPanelHeight"])


def _middle_of_row(y, height):
    return y + height // 2


DEVICE_LIST = (L["margin"] + L["deviceListWidth"] // 2, _middle_of_row(_LISTS_Y, L["rowHeight"]))
BITS_LIST = (L["margin"] + L["deviceListWidth"] + L["gap"] + L["listWidth"] + L["gap"] + L["listWidth"] // 2,
             _middle_of_row(_LISTS_Y, L["rowHeight"]))
SAVE_SETTINGS = (L["margin"] + L["deviceListWidth"] + 2 * (L["gap"] + L["listWidth"]) + L["gap"] + L["saveButtonWidth"] // 2,
                 _middle_of_row(_LISTS_Y, L["rowHeight"]))
PREFIX_EDITOR = (L["margin"] + L["prefixLabelWidth"] + L["prefixEditorWidth"] // 2,
                 _middle_of_row(_DESTINATION_Y + L["destinationInset"], L["rowHeight"]))
CHANGE_FOLDER = (L["margin"] + L["prefixPanelWidth"] + L["gap"] + L["pathLabelWidth"] + L["folderEditorWidth"]
                 + L["destinationInset"] + L["changeFolderWidth"] // 2,
                 _middle_of_row(_DESTINATION_Y + L["destinationInset"], L["rowHeight"]))
RECORD = (L["margin"] + L["takeButtonWidth"] // 2, _middle_of_row(TAKE_ROW_Y, L["takeRowHeight"]))
STOP = (L["margin"] + L["takeButtonWidth"] + L["gap"] + L["takeButtonWidth"] // 2, _middle_of_row(TAKE_ROW_Y, L["takeRowHeight"]))
SELECT_ALL = (WIDTH - L["margin"] - L["selectAllBoxWidth"] // 2,
              _middle_of_row(STRIP_Y + L["stripHeight"] + L["selectAllGap"], L["rowHeight"]))


def column_x(channel):
    """The left edge of a 1-based channel's column."""
    return L["margin"] + L["channelPitch"] * (channel - 1)


def toggle_centre(channel):
    return column_x(channel) + L["channelPitch"] // 2, STRIP_Y + L["toggleTop"] + 15


def meter_bottom(channel):
    """The middle of a meter's bottom segment, above the strip's scroll bar."""
    return (column_x(channel) + L["meterInset"] + L["meterWidth"] // 2,
            STRIP_Y + L["meterTop"] + L["meterHeight"] - L["scrollBarThickness"] - 3)
