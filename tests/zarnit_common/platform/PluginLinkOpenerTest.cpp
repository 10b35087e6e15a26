/*
 * Checks which addresses may be handed to the desktop's link opener, and in what form. A recording
 * stub takes the place of xdg-open, so each start and its arguments can be inspected afterwards.
 * Refused addresses are tried first and accepted ones second, and the recorded calls must then
 * match the accepted list exactly.
 */
#include "zarnit_common/platform/PluginLinkOpener.h"

#include "support/RecordingProgramStub.h"

#include <gtest/gtest.h>

TEST (PluginLinkOpener, OnlyHttpsAddressesReachTheOpenerAsOneArgument)
{
    RecordingProgramStub opener ("xdg-open");

    const char* const refused[] = {
        "http://example.invalid/",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "/usr/bin/xterm",
        "$(touch pwned)",
        " https://example.invalid/",
        "https://example.invalid/a b",
        "https://example.invalid/\"x\"",
        "https://example.invalid/'x'",
        "https://example.invalid/`id`",
        "https://example.invalid/a\\b",
        "https://example.invalid/\n",
        "https://example.invalid/\t",
        "https://",
        "https:///etc/passwd",
        "",
    };
    for (const char* address : refused)
    {
        // Both entry points must agree: the check on its own and the opening call report the same
        // refusal.
        EXPECT_TRUE (checkLinkAddress (address).failed()) << address;
        EXPECT_TRUE (openLink (address).failed()) << address;
    }

    // Shell characters are harmless in an argument vector and legal in addresses.
    const juce::StringArray accepted { "https://example.invalid/download?a=1&b=2",
                                       "HTTPS://example.invalid/x;y=$(touch${IFS}pwned)|z",
                                       "https://user@example.invalid:8443/p#frag" };
    for (const auto& address : accepted)
        ASSERT_TRUE (openLink (address).wasOk()) << address;

    // The openers run as processes of their own, so their records have to be waited for.
    const auto calls = opener.waitForCalls ((size_t) accepted.size(), 10000);
    ASSERT_EQ (calls.size(), (size_t) accepted.size()) << "a refused address must never start the opener";
    juce::StringArray received;
    for (const auto& call : calls)
    {
        EXPECT_EQ (call.size(), 1) << call.joinIntoString ("|");
        received.add (call[0]);
    }
    // Separate processes may record in a different order from the one they were started in, so
    // both lists are sorted before they are compared.
    received.sort (false);
    auto expected = accepted;
    expected.sort (false);
    EXPECT_EQ (received, expected);
    // A shell would have run the "touch" inside the second address and left this file behind.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}
