#pragma once

#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/pages/LoudnessGui.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include "support/display/TestScreenGrab.h"

#include "PageCases.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <vector>

// What a picture of the editor's content shows, in the content's coordinates: the controls a
// user sees (the header's entries, the surface's placed children, the visualisation's meters;
// a tab bar shows its tab buttons only) and the title text of every group shown. The
// visualisation itself is the background and no control.
namespace PageOverlaps
{
    struct Item
    {
        juce::String name;
        juce::Rectangle<int> bounds;
    };

    inline bool isOnPage (juce::Component& component, juce::Component& page)
    {
        return component.isShowing() && ! component.getBounds().isEmpty()
            && page.getLocalBounds().intersects (page.getLocalArea (component.getParentComponent(), component.getBounds()));
    }

    inline std::vector<Item> visibleControls (LoudnessGui& gui)
    {
        auto& surface = gui.getControlSurface();
        std::vector<Item> controls;
        const auto add = [&] (juce::Component& component, const juce::String& name)
        {
            if (isOnPage (component, gui))
                controls.push_back ({ name, gui.getLocalArea (component.getParentComponent(), component.getBounds()) });
        };
        const auto nameOf = [] (juce::Component& component)
        {
            if (auto* button = dynamic_cast<juce::Button*> (&component); button != nullptr && button->getButtonText().isNotEmpty())
                return component.getName() + " \"" + button->getButtonText() + "\"";
            return component.getName();
        };
        for (auto* child : gui.getChildren())
            if (child != &surface)
                add (*child, nameOf (*child));
        for (auto* child : surface.getChildren())
        {
            if (dynamic_cast<juce::GroupComponent*> (child) != nullptr || dynamic_cast<juce::TooltipWindow*> (child) != nullptr
                || child == surface.getVisualization())
                continue;
            if (auto* tabs = dynamic_cast<juce::TabbedComponent*> (child))
            {
                if (isOnPage (*tabs, gui))
                    for (int i = 0; i < tabs->getNumTabs(); ++i)
                        if (auto* tab = tabs->getTabbedButtonBar().getTabButton (i))
                            add (*tab, "tab \"" + tab->getButtonText() + "\"");
                continue;
            }
            add (*child, nameOf (*child));
        }
        if (auto* visualization = surface.getVisualization())
            for (juce::Component* meter : { static_cast<juce::Component*> (&visualization->getPeakMeter()),
                                            static_cast<juce::Component*> (&visualization->getGuardMeter()) })
                add (*meter, meter == &visualization->getPeakMeter() ? "peak meter" : "guard meter");
        return controls;
    }

    // The pixels a group's title draws: the group painted with its title in its colour and in a
    // transparent one, at the scale the screen shows it, differs exactly there.
    inline juce::Rectangle<int> titlePixels (juce::GroupComponent& group, float scale)
    {
        const auto withTitle = group.createComponentSnapshot (group.getLocalBounds(), false, scale);
        const bool ownColour = group.isColourSpecified (juce::GroupComponent::textColourId);
        const auto colour = group.findColour (juce::GroupComponent::textColourId);
        group.setColour (juce::GroupComponent::textColourId, juce::Colours::transparentBlack);
        const auto withoutTitle = group.createComponentSnapshot (group.getLocalBounds(), false, scale);
        if (ownColour)
            group.setColour (juce::GroupComponent::textColourId, colour);
        else
            group.removeColour (juce::GroupComponent::textColourId);
        const juce::Image::BitmapData with (withTitle, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData without (withoutTitle, juce::Image::BitmapData::readOnly);
        juce::Rectangle<int> drawn;
        for (int y = 0; y < with.height; ++y)
            for (int x = 0; x < with.width; ++x)
                if (std::memcmp (with.getPixelPointer (x, y), without.getPixelPointer (x, y), (size_t) with.pixelStride) != 0)
                    drawn = drawn.getUnion ({ x, y, 1, 1 });
        if (drawn.isEmpty())
            return {};
        return juce::Rectangle<float> ((float) drawn.getX() / scale, (float) drawn.getY() / scale, (float) drawn.getWidth() / scale,
                                       (float) drawn.getHeight() / scale)
            .getSmallestIntegerContainer();
    }

    inline std::vector<Item> visibleGroupTitles (LoudnessGui& gui, float scale)
    {
        std::vector<Item> titles;
        for (auto* child : gui.getControlSurface().getChildren())
            if (auto* group = dynamic_cast<juce::GroupComponent*> (child); group != nullptr && isOnPage (*group, gui)
                                                                             && group->getText().isNotEmpty())
                if (const auto pixels = titlePixels (*group, scale); ! pixels.isEmpty())
                    titles.push_back ({ "title \"" + group->getText() + "\"", gui.getLocalArea (group, pixels) });
        return titles;
    }

    // Every pair of a visible control and another visible control or a shown group title that
    // overlap, one line each; empty when the page is clean.
    inline juce::StringArray find (LoudnessGui& gui, float scale)
    {
        const auto controls = visibleControls (gui);
        const auto titles = visibleGroupTitles (gui, scale);
        juce::StringArray overlaps;
        const auto describe = [] (const Item& item) { return item.name + " " + item.bounds.toString(); };
        for (size_t i = 0; i < controls.size(); ++i)
        {
            for (size_t j = i + 1; j < controls.size(); ++j)
                if (controls[i].bounds.intersects (controls[j].bounds))
                    overlaps.add (describe (controls[i]) + " and " + describe (controls[j]));
            for (const auto& title : titles)
                if (controls[i].bounds.intersects (title.bounds))
                    overlaps.add (describe (controls[i]) + " covers " + describe (title));
        }
        return overlaps;
    }

    // The scale of the whole desktop, as the editor sets it from the UI scale (75 %) and for a
    // capture view (200 %), with the editor at its default size again; back to 100 % at the end.
    struct ScopedDesktopScale
    {
        ScopedDesktopScale (float scale, juce::Component& editor)
        {
            juce::Desktop::getInstance().setGlobalScaleFactor (scale);
            editor.setSize (LoudnessAudioProcessorEditor::defaultWidth, LoudnessAudioProcessorEditor::defaultHeight);
        }
        ~ScopedDesktopScale() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
    };

    // Every page and sub-tab at the editor's default size, at each of the scales: no visible
    // control overlaps another control or a group's title. A page with an overlap is written to
    // output as overlap-<page>-<look>-<scale>.png.
    inline void expectNoOverlapOnAnyPage (LoudnessAudioProcessorEditor& editor, const juce::String& look, const juce::File& output,
                                          std::initializer_list<float> scales = { 1.0f, 0.75f, 2.0f })
    {
        auto& gui = *editor.getGui();
        auto& surface = gui.getControlSurface();
        output.createDirectory();
        for (const float scale : scales)
        {
            const ScopedDesktopScale scaled (scale, editor);
            for (const auto& page : everyPageAndSubTab)
            {
                showPage (surface, page);
                const auto what = juce::String (page.what) + ", " + look + ", " + juce::String (juce::roundToInt (scale * 100.0f)) + " %";
                ASSERT_EQ (gui.getLocalBounds(), juce::Rectangle<int> (LoudnessAudioProcessorEditor::defaultWidth,
                                                                      LoudnessAudioProcessorEditor::defaultHeight)) << what;
                ASSERT_GT (visibleControls (gui).size(), 8u) << what;
                const auto overlaps = find (gui, scale);
                EXPECT_TRUE (overlaps.isEmpty()) << what << ":\n" << overlaps.joinIntoString ("\n");
                if (! overlaps.isEmpty())
                    writePng (gui.createComponentSnapshot (gui.getLocalBounds(), true, scale),
                              output.getChildFile ("overlap-" + juce::File::createLegalFileName (what.replace (" ", "-").replace ("%", "pc")) + ".png"));
            }
        }
    }
}
