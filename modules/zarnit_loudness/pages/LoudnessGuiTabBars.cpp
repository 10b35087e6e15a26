/*
 * Mirrors the selected tab into an index owned elsewhere: the new value is written through the
 * reference first, so the callback that follows already reads it.
 */
#include "zarnit_loudness/pages/LoudnessGuiTabBars.h"

LoudnessGuiTabBar::LoudnessGuiTabBar (juce::TabbedButtonBar::Orientation orientation, int depth, int& storedIndex,
                                      std::function<void()> relayout)
    : juce::TabbedComponent (orientation), index (storedIndex), onChanged (std::move (relayout))
{
    setTabBarDepth (depth);
    setOutline (0);
    setColour (juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
}

void LoudnessGuiTabBar::setTabs (std::initializer_list<const char*> names, int initialTab)
{
    for (const auto* name : names)
        addTab (name, juce::Colours::transparentBlack, nullptr, false);
    setCurrentTabIndex (initialTab, false);
}

void LoudnessGuiTabBar::currentTabChanged (int newIndex, const juce::String&)
{
    // JUCE reports -1 when no tab is selected, as after clearing the tabs; the stored index then
    // keeps its last value.
    if (newIndex == -1)
        return;
    index = newIndex;
    if (onChanged)
        onChanged();
}
