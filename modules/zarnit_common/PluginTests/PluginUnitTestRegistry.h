#pragma once

#include <vector>

class PluginTests;

// The suite registration functions a self-test run starts. Each queues its cases on the runner
// it is given. Message thread.
class PluginUnitTestRegistry
{
public:
    using Registration = void (*) (PluginTests*);

    // Adds the function unless it is already there; the list keeps the order of first addition.
    void add (Registration registration);

    // Calls every function in order, then marks the queue complete. With no function, the run
    // holds one passing placeholder case, "Corvalen" :: "No unit test suites registered".
    void startAllTests (PluginTests* runner) const;

private:
    std::vector<Registration> registrations;
};
