/*
 * Builds and lays out the widgets of a page whose layout code runs again and again. Each builder
 * looks its key up in a map first and configures a widget only when it creates it, so later
 * arguments such as a new URL or model have no effect on an existing one. The widgets are stored
 * inside the map nodes, which do not move, so the returned pointers stay good as more are added.
 * The free functions supply flex boxes and right-aligned rows, and updateGroupDividers works on
 * the bounds the groups have been given.
 */
#include "zarnit_common/gui/GuiComponentManager.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginIconGlyphs.h"
#include "zarnit_common/gui/PluginLookAndFeel.h"

namespace
{
    // The parts are joined without a separator, so "ab" + "c" and "a" + "bc" name the same widget.
    std::string keyOf (const juce::String& text, const juce::String& name) { return (text + name).toStdString(); }

    bool isDividerNeighbour (const juce::GroupComponent& group, const juce::GroupComponent& left)
    {
        // With left spanning x 0..100, y 0..100 and group starting at x 108, y 40..140, the gap is
        // 8 and the overlap 60; 120 > 100 makes them neighbours. Groups that lie apart vertically
        // get a negative overlap and fail.
        const int gap = group.getX() - left.getRight();
        const int overlap = std::min (group.getBottom(), left.getBottom()) - std::max (group.getY(), left.getY());
        return left.isVisible() && left.getText().isNotEmpty() && gap >= 0 && gap <= 12
            && 2 * overlap > std::min (group.getHeight(), left.getHeight());
    }
}

juce::FlexBox& nextFlexBox (FlexBoxPool& pool, juce::FlexBox::Direction direction)
{
    // An empty pool has no last box to fall back on, so the pool needs a size of at least 1.
    jassert (! pool.boxes.empty());
    if (pool.used >= pool.boxes.size())
        return pool.boxes.back();
    auto& box = pool.boxes[pool.used++];
    // Assigning a default box drops the items and settings left from the previous pass.
    box = juce::FlexBox();
    box.flexDirection = direction;
    return box;
}

juce::FlexBox& getRow (FlexBoxPool& pool, juce::Component& component)
{
    auto& row = nextFlexBox (pool, juce::FlexBox::Direction::row);
    // On an exhausted pool this item joins those already in the last box.
    row.items.add (juce::FlexItem (component).withFlex (1.0f));
    return row;
}

void layoutRightAligned (juce::Component& container, const std::vector<juce::Component*>& components)
{
    constexpr int spacing = 4;
    int total = 0;
    for (const auto* component : components)
        total += (component != nullptr ? component->getWidth() : 0) + spacing;

    // In a container 200 wide, widths 30 and 50 total 88, so they start at 112 and 146 and the
    // last ends at 196. A null entry takes up only its 4 px of spacing.
    int x = container.getWidth() - total;
    for (auto* component : components)
    {
        if (component != nullptr)
        {
            component->setBounds (x, 5, component->getWidth(), component->getHeight());
            // False leaves the keyboard focus alone; later entries end up in front of earlier
            // ones.
            component->toFront (false);
            x += component->getWidth();
        }
        x += spacing;
    }
}

GuiComponentManager::GuiComponentManager() = default;

GuiComponentManager::~GuiComponentManager() = default;

juce::Font GuiComponentManager::getFont() { return createMonospaceFont (13.0f); }

void GuiComponentManager::componentAdded (juce::Component&, int) {}

juce::Label* GuiComponentManager::getLabel (const juce::String& text, const juce::String& name)
{
    const auto key = keyOf (text, name);
    if (auto found = labels.find (key); found != labels.end())
        return &found->second;
    // The key doubles as the component name; the shown text is the text part alone.
    auto& label = labels.try_emplace (key, juce::String (key), text).first->second;
    addAndMakeVisible (label);
    label.setFont (getFont());
    label.setJustificationType (juce::Justification::left);
    label.setEditable (false, false);
    label.setWantsKeyboardFocus (false);
    label.getProperties().set ("themed", true);
    return &label;
}

juce::FlexItem GuiComponentManager::getLabelItem (const juce::String& text, float width, const juce::String& name)
{
    auto* label = getLabel (text, name);
    if (width == 0.0f)
    {
        juce::GlyphArrangement glyphs;
        // Measured with the label's own font, so a font changed after creation still gives a
        // fitting width.
        glyphs.addLineOfText (label->getFont(), text, 0.0f, 0.0f);
        width = glyphs.getBoundingBox (0, -1, true).getWidth() + 4.0f;
    }
    // Runs for existing labels too, and keeps the height; the component's width is cut to whole
    // pixels while the flex item keeps the fraction.
    label->setSize (std::max ((int) width, 0), label->getHeight());
    // The item never grows beyond its width but may shrink when the row is too narrow.
    return juce::FlexItem (*label).withWidth (width).withFlex (0.0f, 1.0f);
}

juce::GroupComponent* GuiComponentManager::getGroup (const juce::String& title, const juce::String& name)
{
    const auto key = keyOf (title, name);
    if (auto found = groups.find (key); found != groups.end())
        return &found->second;
    auto& group = groups.try_emplace (key, juce::String (key), title).first->second;
    // The hook runs before the title is centred, so a text position set in an override is
    // replaced.
    componentAdded (group, 0);
    group.setTextLabelPosition (juce::Justification::centred);
    group.repaint();
    addAndMakeVisible (group);
    return &group;
}

juce::TextButton* GuiComponentManager::findOrCreateButton (const std::string& key, const juce::String& displayText,
                                                           const juce::String& tooltip, bool symbolic)
{
    // A hit ignores the other arguments: the caption, tooltip and symbolic mark stay as first
    // created.
    if (auto found = buttons.find (key); found != buttons.end())
        return &found->second;
    auto& button = buttons.try_emplace (key, displayText, tooltip).first->second;
    button.getProperties().set ("themed", true);
    if (symbolic)
        button.getProperties().set ("symbolic", true);
    button.setButtonText (displayText);
    addAndMakeVisible (button);
    return &button;
}

juce::TextButton* GuiComponentManager::getButton (const juce::String& text, const juce::String& name)
{
    const bool isIconTag = text.startsWithChar ('<');
    const auto key = keyOf (text, name);
    // The key is built from the tag, not its glyph, and also serves as the tooltip.
    return findOrCreateButton (key, isIconTag ? iconGlyphTable (text) : text, juce::String (key), isIconTag);
}

juce::TextButton* GuiComponentManager::getToggleButton (const juce::String& id, const juce::String& iconTag,
                                                        const juce::String& name)
{
    const auto key = keyOf (id, name);
    // Sharing the map with getButton means an id and name that join to a button's key return that
    // button.
    return findOrCreateButton (key, iconGlyphTable (iconTag), juce::String (key), true);
}

juce::HyperlinkButton* GuiComponentManager::getHyperlinkButton (const juce::String& text, const juce::String& url)
{
    const auto key = text.toStdString();
    if (auto found = hyperlinks.find (key); found != hyperlinks.end())
        return &found->second;
    auto& link = hyperlinks.try_emplace (key, text, juce::URL (url)).first->second;
    addAndMakeVisible (link);
    // The font is set after this hook and replaces one chosen there.
    componentAdded (link, 2);
    // Underline keeps the embedded typeface; a style change would look the face up by name.
    auto font = getFont();
    font.setUnderline (true);
    link.setFont (font, false, juce::Justification::horizontallyCentred);
    return &link;
}

juce::ListBox* GuiComponentManager::getListBox (const juce::String& name, juce::ListBoxModel* model)
{
    const auto key = name.toStdString();
    if (auto found = listBoxes.find (key); found != listBoxes.end())
        return &found->second;
    auto& list = listBoxes.try_emplace (key, name, model).first->second;
    addAndMakeVisible (list);
    componentAdded (list, 3);
    return &list;
}

void GuiComponentManager::updateGroupDividers()
{
    for (auto& [key, group] : groups)
    {
        bool divider = false;
        if (group.isVisible() && group.getText().isNotEmpty())
            for (const auto& [otherKey, other] : groups)
                if (&other != &group && isDividerNeighbour (group, other))
                {
                    divider = true;
                    break;
                }
        // Writing only on a change spares unchanged groups a repaint on each layout pass.
        if (hasStyleKey (group, "groupDivider") != divider)
        {
            group.getProperties().set ("groupDivider", divider);
            group.repaint();
        }
    }
}
