#pragma once

// What a plug-in host does for the windows it shows: Xlib thread support before the first
// connection (editors draw on their own OpenGL threads) and an X error handler that logs
// instead of ending the process (JUCE installs its own only in standalone programs).
// Call before JUCE initialises its GUI.
void installTestDisplayHost();
