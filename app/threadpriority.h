#pragma once

// Sets the calling thread's nice value (Linux keeps one per thread): background work such as
// training models or compressing pictures runs at kBackgroundNice, below the GUI and judging
// threads. False when the system refused, which only costs that preference.
bool setThreadNice(int nice);

inline constexpr int kBackgroundNice = 10;
