#pragma once

// The window's geometry, in pixels. The end-to-end scenarios read these numbers from this file
// (tests/e2e/layout.py), so each is typed once.
namespace WindowLayout
{
    // The window's size at start, which is also its smallest.
    inline constexpr int defaultWidth = 800;
    inline constexpr int defaultHeight = 550;

    inline constexpr int margin = 10;
    inline constexpr int gap = 10;
    inline constexpr int rowHeight = 20;

    // The device picker: a caption row over the lists.
    inline constexpr int pickerTop = 20;
    inline constexpr int deviceListWidth = 200;
    inline constexpr int listWidth = 100;
    inline constexpr int saveButtonWidth = 150;
    inline constexpr int logoTop = 10, logoWidth = 60, logoHeight = 49, logoRight = 10;

    // The take destination: prefix and path on one row.
    inline constexpr int destinationHeight = 30;
    inline constexpr int prefixPanelWidth = 200;
    inline constexpr int prefixLabelWidth = 50, prefixEditorWidth = 140;
    inline constexpr int pathLabelWidth = 40, folderEditorWidth = 410, changeFolderWidth = 100;
    inline constexpr int destinationInset = 5;

    // Record, Stop, the counter and the donate button.
    inline constexpr int takeRowGap = 20;
    inline constexpr int takeRowHeight = 30;
    inline constexpr int takeButtonWidth = 95;
    inline constexpr int counterWidth = 140;
    inline constexpr int donateWidth = 100, donateHeight = 20;

    // The channel strip: a caption, then one column per input, each a toggle over a meter.
    inline constexpr int stripTop = 180;
    inline constexpr int stripCaptionHeight = 30;
    inline constexpr int stripHeight = 180;
    inline constexpr int channelPitch = 40;
    inline constexpr int toggleTop = 3, toggleHeight = 30;
    inline constexpr int meterInset = 5, meterTop = 45, meterWidth = 30, meterHeight = 130;
    inline constexpr int scrollBarThickness = 10;
    inline constexpr int selectAllGap = 5;
    inline constexpr int selectAllLabelWidth = 60, selectAllBoxWidth = 30;

    // The disk panel, along the bottom.
    inline constexpr int diskPanelHeight = 50;

    // Where rows end up, from the numbers above.
    inline constexpr int takeRowTop = pickerTop + 2 * rowHeight + gap + destinationHeight + takeRowGap;
    inline constexpr int stripBottom = stripTop + stripCaptionHeight + stripHeight + selectAllGap + rowHeight;
}
