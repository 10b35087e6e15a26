#pragma once

// Texts of the ARA tab's controls that several suites expect.
inline constexpr const char* nothingToLevel = "Nothing to level here: the track has no clips. ARA processes the clips on a "
                                              "track, not audio routed into it";
inline constexpr const char* stopTooltip = "Stop leveling the selected ARA target and discard any frozen render, so it "
                                           "passes its audio through again";
