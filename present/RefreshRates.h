#pragma once

// How often the front ends refresh what they show, in milliseconds: the window's displays and
// the page's stream alike.
namespace RefreshRates
{
    inline constexpr int metersMs = 50;       // the level meters, and the page's figures with them
    inline constexpr int counterMs = 20;      // the time counter
    inline constexpr int diskPanelMs = 500;   // the disk panel (a free-space query each time)
}
