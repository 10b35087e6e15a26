#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>

// A tab bar of the control surface: tabs without content, transparent, no outline. The current
// index always goes into the surface's member for it (also when selected without notification,
// and when the first tab is added), followed by a relayout of the surface.
class LoudnessGuiTabBar : public juce::TabbedComponent
{
public:
    LoudnessGuiTabBar (juce::TabbedButtonBar::Orientation orientation, int depth, int& storedIndex,
                       std::function<void()> relayout);

    // Adds the tabs, then selects the initial one without a change message, so that the stored
    // index ends on the initial tab.
    void setTabs (std::initializer_list<const char*> names, int initialTab);

    void currentTabChanged (int newIndex, const juce::String& name) override;

private:
    int& index;
    std::function<void()> onChanged;
};
