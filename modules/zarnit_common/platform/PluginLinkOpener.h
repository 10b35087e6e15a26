#pragma once

#include <juce_core/juce_core.h>

// Opens web addresses in the user's browser. Every link the product shows goes through here
// instead of JUCE's launch, which hands the address to a shell and runs local programs: the
// addresses come from the update feed and the settings file, so they are outside input.
//
// Only an https address with a host and without whitespace, quotes, backslashes or control
// characters is opened, by starting "xdg-open" with the address as its one argument.

// Ok for an address that openLink would open; otherwise the reason it is refused.
juce::Result checkLinkAddress (const juce::String& address);

// Starts the opener for a checked address and returns without waiting for it. Any thread.
juce::Result openLink (const juce::String& address);
