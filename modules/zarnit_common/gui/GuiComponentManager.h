#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>
#include <vector>

// A reusable supply of layout rows for a page that lays itself out in passes: fixed in size when
// the page is built; each pass starts by setting used to 0. Boxes handed out stay valid until the
// next pass reuses them. Owned by the page that lays out.
struct FlexBoxPool
{
    explicit FlexBoxPool (size_t size) : boxes (size) {}

    std::vector<juce::FlexBox> boxes;
    size_t used = 0;
};

// The next box of the pass, reset to a default box of the given direction. An exhausted pool
// hands out its last box again, unchanged (pages size their pool for their largest layout).
juce::FlexBox& nextFlexBox (FlexBoxPool& pool, juce::FlexBox::Direction direction);

// A row box holding one item for the component, growing to the row's width.
juce::FlexBox& getRow (FlexBoxPool& pool, juce::Component& component);

// Places the components (entries may be null) side by side at y 5, keeping their sizes, so that
// the last one ends 4 px before the container's right edge; 4 px after every entry.
void layoutRightAligned (juce::Component& container, const std::vector<juce::Component*>& components);

// The base of every page-like container: builders that look a widget up under a key made of its
// text and name, create, configure and add it as a visible child the first time only, and else
// return the same widget untouched. Page code can therefore call the same builders on every
// layout pass and keep widgets whose state (value, listeners, attachments) survives. Widgets
// live, at stable addresses, until the manager is destroyed; nothing is ever removed.
//
// Message thread only.
class GuiComponentManager : public juce::Component
{
public:
    GuiComponentManager();
    ~GuiComponentManager() override;

    // The font of every new label and hyperlink: the UI face at 13.
    virtual juce::Font getFont();
    // Called once for each new group (kind 0), hyperlink (kind 2) and list box (kind 3), so that
    // a page base can style it. Does nothing here.
    virtual void componentAdded (juce::Component& component, int kind);

    // Key: text followed by name. A left-justified, non-editable, "themed" label.
    juce::Label* getLabel (const juce::String& text, const juce::String& name);
    // The label as a flex item of the width (0: its text's width + 4); the label is resized to it.
    juce::FlexItem getLabelItem (const juce::String& text, float width, const juce::String& name);
    // Key: title followed by name; title centred.
    juce::GroupComponent* getGroup (const juce::String& title, const juce::String& name);
    // Key: text followed by name. A "themed" button with the text as tooltip; a text that is an
    // icon tag ("<settings>") shows its glyph and is "symbolic".
    juce::TextButton* getButton (const juce::String& text, const juce::String& name);
    // An icon button, keyed by id followed by name in the same map as getButton. It is not made
    // toggling here.
    juce::TextButton* getToggleButton (const juce::String& id, const juce::String& iconTag, const juce::String& name);
    // Key: the link text. Underlined UI font, centred text.
    juce::HyperlinkButton* getHyperlinkButton (const juce::String& text, const juce::String& url);
    // Key: the list name; the model is not owned.
    juce::ListBox* getListBox (const juce::String& name, juce::ListBoxModel* model);

    // Marks every visible titled group that has a visible titled group at its left (0 to 12 px
    // away, overlapping more than half the smaller height) with "groupDivider", and clears the
    // mark on all others. Called after a page has placed its groups.
    void updateGroupDividers();

private:
    juce::TextButton* findOrCreateButton (const std::string& key, const juce::String& displayText,
                                          const juce::String& tooltip, bool symbolic);

    std::map<std::string, juce::Label> labels;
    std::map<std::string, juce::GroupComponent> groups;
    std::map<std::string, juce::TextButton> buttons;
    std::map<std::string, juce::HyperlinkButton> hyperlinks;
    std::map<std::string, juce::ListBox> listBoxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuiComponentManager)
};
