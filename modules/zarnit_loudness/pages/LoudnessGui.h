#pragma once

#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

#include <array>
#include <memory>
#include <vector>

class LoudnessAudioProcessor;

// The editor's content: the control surface over the whole area and, along its top edge, the
// header strip (light/dark switch, the A/B/C parameter slots with their copy button, the colour
// legend). It passes the hub's protocol and the editor's commands on to the surface and hides
// the header while the visualisation is zoomed.
//
// Message thread only.
class LoudnessGui : public LoudnessInterfaceObserver,
                    public LoudnessInterfaces<1, 1, 1, 0>,
                    public juce::Component,
                    public juce::Button::Listener
{
public:
    static constexpr int slotCount = 3;

    explicit LoudnessGui (LoudnessAudioProcessor& processor);
    ~LoudnessGui() override;

    LoudnessGuiStandard& getControlSurface() noexcept { return controlSurface; }

    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager& manager) override;
    void managerDetached (LoudnessInterfaceManager& manager) override;

    void resized() override;
    // 0 refresh and 1 relayout go to the surface; 3 (the processor reset its slots) shows the
    // active slot again.
    void handleCommandMessage (int commandId) override;

    void buttonClicked (juce::Button*) override {}
    // A slot button that turned on switches to its slot.
    void buttonStateChanged (juce::Button* button) override;

    void updateABCopyButton();
    void updateHeaderVisibility();

    // Null before the header was built.
    juce::TextButton* getSlotButton (int slot) const { return slotButtons[(size_t) slot]; }
    juce::TextButton* getCopyButton() const noexcept { return copyButton; }
    juce::Label* getLegendLabel (int index) const;

private:
    struct HeaderRow
    {
        std::vector<juce::Component*> entries; // null: 4 px more gap
    };

    void buildHeader();
    void copySlot();
    void showActiveSlot();

    LoudnessAudioProcessor& processor;
    LoudnessGuiStandard controlSurface;
    std::unique_ptr<juce::Label> outputLabel, sourceLabel, targetLabel;
    std::unique_ptr<HeaderRow> headerRow;
    juce::Button* darkModeToggle = nullptr;
    juce::TextButton* copyButton = nullptr;
    std::array<juce::TextButton*, slotCount> slotButtons {};

    JUCE_DECLARE_NON_COPYABLE (LoudnessGui)
};
