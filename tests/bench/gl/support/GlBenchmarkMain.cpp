// The editor's frame benchmarks need the test display, JUCE's GUI classes and a message thread
// before Google Benchmark runs them.
#include "support/display/TestDisplayHost.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

int main (int argc, char** argv)
{
    installTestDisplayHost();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
