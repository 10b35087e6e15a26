/*
 * Keeps suite registration functions in a list without duplicates and replays them on a runner.
 */
#include "zarnit_common/PluginTests/PluginUnitTestRegistry.h"

#include "zarnit_common/PluginTests/PluginTests.h"

#include <algorithm>

void PluginUnitTestRegistry::add (Registration registration)
{
    if (std::find (registrations.begin(), registrations.end(), registration) == registrations.end())
        registrations.push_back (registration);
}

void PluginUnitTestRegistry::startAllTests (PluginTests* runner) const
{
    for (auto registration : registrations)
        registration (runner);

    if (registrations.empty())
        runner->queueTest ("Corvalen", "No unit test suites registered", [] {}, true);

    // Must stay last: the registrations and the placeholder above queue their cases before this
    // point.
    runner->setTestsQueued();
}
