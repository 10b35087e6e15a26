/*
 * Feeds the update parser a small document and checks which entries survive, then checks two
 * inputs that must yield an error.
 */
#include "zarnit_common/PluginTests/PluginTest.h"

#include "zarnit_common/update/UpdateFeed.h"

void PluginTest::runUpdateFeedTest()
{
    const juce::String download = "https://zarnit.example/download/";
    // The second entry has a number as its name, so one row is expected from two entries.
    const auto feed = "{\"projects\": [{\"name\": \"Ferrowin\", \"version\": \"1.2.3\", \"download\": \"" + download
                      + "\"}, {\"name\": 42, \"version\": \"ignored\", \"download\": \"" + download + "\"}]}";

    const auto parsed = updateFeedParse (feed);
    require (parsed.error.isEmpty(), "expected a valid update feed to parse");
    // Also guards the accesses to the first row below.
    require (parsed.rows.size() == 1, "expected malformed update entries to be ignored");
    require (parsed.rows[0].name == "Ferrowin", "expected the update product name to be retained");
    require (parsed.rows[0].version == "1.2.3", "expected the update version to be retained");
    require (parsed.rows[0].download == download, "expected the update download URL to be retained");

    require (updateFeedParse ("not json").error.isNotEmpty(), "expected invalid update JSON to fail");
    // This is valid JSON, so the error has to come from the absent list rather than from the
    // syntax.
    require (updateFeedParse ("{}").error.isNotEmpty(), "expected an update feed without a product list to fail");
}
