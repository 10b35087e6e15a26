/*
 * Compares the XML documents built from test results with their full expected text, for a normal
 * run, an empty run and a crash. Results go in as a map from group to case name to outcome, and
 * totals, ids and escaping are worked out from it. One document is also read back through JUCE's
 * parser, which shows that escaped names and messages return as they were.
 */
#include "zarnit_common/PluginTests/PluginTestsReport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST (PluginTestsReportTest, GroupsInByteOrderWithCaseIdsRunningOn)
{
    // The entries go in out of order on purpose: the document must still list A before B and
    // "first" before "second". Case ids run on across suites (0, then 1 and 2), and the times add
    // up to 0 + 250 + 1500 ms = 1.750 s.
    PluginTestResults results;
    results["B"]["second"] = { true, 1500, {} };
    results["B"]["first"] = { false, 250, "Test failure: x > 0\n  File: f\n" };
    results["A"]["only"] = { true, 0, {} };

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<testsuites id=\"T &amp; Co\" name=\"T &amp; Co\" tests=\"3\" failures=\"1\" time=\"1.750\">\n"
        "  <testsuite id=\"0\" name=\"T &amp; Co :: A\" tests=\"1\" failures=\"0\" time=\"0.000\">\n"
        "    <testcase id=\"0\" classname=\"T &amp; Co :: A\" name=\"only\" time=\"0.000\">\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "  <testsuite id=\"1\" name=\"T &amp; Co :: B\" tests=\"2\" failures=\"1\" time=\"1.750\">\n"
        "    <testcase id=\"1\" classname=\"T &amp; Co :: B\" name=\"first\" time=\"0.250\">\n"
        "      <failure message=\"Test Failed\" type=\"ERROR\">Test failure: x &gt; 0\n  File: f\n</failure>\n"
        "    </testcase>\n"
        "    <testcase id=\"2\" classname=\"T &amp; Co :: B\" name=\"second\" time=\"1.500\">\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "</testsuites>\n";
    EXPECT_EQ (buildJUnitReport ("T & Co", results), expected);
}

TEST (PluginTestsReportTest, NamesAndFailuresWithSpecialBytesStillParse)
{
    PluginTestResults results;
    // The explicit length of 16 keeps the part after the zero byte, where a plain literal would
    // end.
    results["G"]["quote \" amp & apos ' lt < gt >"] = { false, 3, std::string ("bell \x07 nul \0 end", 16) };

    const auto document = buildJUnitReport ("Title", results);
    EXPECT_NE (document.find ("name=\"quote &quot; amp &amp; apos &apos; lt &lt; gt &gt;\""), std::string::npos);

    const auto parsed = juce::parseXML (juce::String::fromUTF8 (document.c_str(), (int) document.size()));
    ASSERT_NE (parsed, nullptr);
    const auto* testCase = parsed->getChildByName ("testsuite")->getChildByName ("testcase");
    EXPECT_EQ (testCase->getStringAttribute ("name"), "quote \" amp & apos ' lt < gt >");
    // Unlike the name, the message does not come back unchanged: the bell and the zero byte each
    // became "?" before parsing.
    EXPECT_EQ (testCase->getChildByName ("failure")->getAllSubText(), "bell ? nul ? end");
}

TEST (PluginTestsReportTest, AnEmptyRunHasNoSuite)
{
    EXPECT_EQ (buildJUnitReport ("T", {}),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<testsuites id=\"T\" name=\"T\" tests=\"0\" failures=\"0\" time=\"0.000\">\n"
               "</testsuites>\n");
}

TEST (PluginTestsReportTest, CrashDocumentReportsTheOneCase)
{
    // Both names need escaping, in the attributes and again in the message text.
    EXPECT_EQ (buildCrashReport ("T", "G<", "N&"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<testsuites id=\"T\" name=\"T\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
               "  <testsuite id=\"0\" name=\"T :: G&lt;\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
               "    <testcase id=\"0\" classname=\"T :: G&lt;\" name=\"N&amp;\" time=\"0.000\">\n"
               "      <failure message=\"Crash\" type=\"CRASH\">Crash while running G&lt; :: N&amp;</failure>\n"
               "    </testcase>\n"
               "  </testsuite>\n"
               "</testsuites>\n");
}
