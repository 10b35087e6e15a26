#pragma once

#include "zarnit_common/gui/GuiComponentManager.h"
#include "zarnit_loudness/metering/LoudnessInterfaces.h"

// The component manager of the product's pages: every managed label and hyperlink takes the
// theme manager's cached UI font, and new groups, hyperlinks and list boxes take the product's
// look-and-feel styles, so that a page only says what it shows. Until a theme manager arrives
// (before the interface hub attached us) the framework's defaults apply.
//
// Message thread only.
class LoudnessGuiComponentManager : public LoudnessInterfaceObserver,
                                    public LoudnessInterfaces<1, 1, 1, 0>,
                                    public GuiComponentManager
{
public:
    LoudnessGuiComponentManager();
    ~LoudnessGuiComponentManager() override;

    juce::Font getFont() override;
    void componentAdded (juce::Component& component, int kind) override;

    JUCE_DECLARE_NON_COPYABLE (LoudnessGuiComponentManager)
};

// Sets the button's caption from an icon tag ("<play>" shows its glyph) or a plain text.
void setButtonIconText (juce::Button& button, const juce::String& text);
