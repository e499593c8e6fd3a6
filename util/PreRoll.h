#pragma once

// The longest pre-roll a take may have, in seconds: the engine keeps that much of every input,
// and the settings, the commands and the page take no more.
inline constexpr double maxPreRollSeconds = 30.0;
