/*
 * Wraps the test table as a single child, keeps it at the full size and hands command messages on
 * to it.
 */
#include "zarnit_common/PluginTests/PluginTestGui.h"

#include "zarnit_common/platform/PluginCommandLine.h"

PluginTestGui::PluginTestGui() : PluginTestGui (getProcessArguments()) {}

PluginTestGui::PluginTestGui (const juce::ArgumentList& arguments) : standard (arguments)
{
    addAndMakeVisible (standard);
    // Calls resized(), which gives the table its bounds.
    setSize (defaultWidth, defaultHeight);
}

void PluginTestGui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff505050));
}

void PluginTestGui::resized()
{
    standard.setBounds (0, 0, getWidth(), getHeight());
}

void PluginTestGui::handleCommandMessage (int commandId)
{
    standard.handleCommandMessage (commandId);
}
