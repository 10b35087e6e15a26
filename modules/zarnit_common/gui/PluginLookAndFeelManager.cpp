#include "zarnit_common/gui/PluginLookAndFeelManager.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/params/PluginParams.h"

namespace
{
    const juce::Identifier lookAndFeelKey { "lookAndFeelKey" };
    const juce::Identifier lookAndFeelChangeCounter { "lookAndFeelChangeCounter" };

    // JUCE's colourChanged is protected; a change of this private colour id delivers it to the
    // component alone (not its children), which is what a counter update needs.
    constexpr int stampColourId = 0x7a520001;

    bool isMessageThread() { return juce::MessageManager::existsAndIsCurrentThread(); }

    void recolourTextEditors (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            {
                editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId), true);
                editor->repaint();
            }
            recolourTextEditors (*child);
        }
    }

    void recolourIfAlert (juce::Component& component)
    {
        if (dynamic_cast<juce::AlertWindow*> (&component) != nullptr)
            recolourTextEditors (component);
    }

    int fontKey (float height) { return (int) (height * 100.0f); }

    std::atomic<PluginLookAndFeelManager*> applicationManager { nullptr };
}

void PluginLookAndFeelManager::publishApplicationManager (PluginLookAndFeelManager* manager) noexcept
{
    applicationManager.store (manager);
}

PluginLookAndFeelManager* PluginLookAndFeelManager::getApplicationManager() noexcept { return applicationManager.load(); }

// Carries the coalesced update to the message thread. JUCE's updater is only safe to free where
// its message is delivered, and a host may free a processor on any thread; so the updater lives
// apart from the manager, delivers under a lock the manager takes before it goes, and is itself
// freed on the message thread.
class PluginLookAndFeelManager::UpdateRelay : public juce::AsyncUpdater
{
public:
    explicit UpdateRelay (PluginLookAndFeelManager& managerToUpdate) : manager (&managerToUpdate) {}
    ~UpdateRelay() override { cancelPendingUpdate(); }

    // Waits for a delivery that has begun; later ones find no manager.
    void detach()
    {
        cancelPendingUpdate();
        const std::scoped_lock lock (deliveryMutex);
        manager = nullptr;
    }

    template <typename Action>
    void runBetweenDeliveries (Action&& action)
    {
        const std::scoped_lock lock (deliveryMutex);
        action();
    }

    // Off the message thread it is handed to the message loop; on it, or where no loop runs any
    // more (nothing can be delivered then), it goes here.
    static void release (std::unique_ptr<UpdateRelay> relay)
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
            juce::MessageManager::callAsync ([held = std::shared_ptr<UpdateRelay> (std::move (relay))] {});
    }

private:
    void handleAsyncUpdate() override
    {
        const std::scoped_lock lock (deliveryMutex);
        if (manager != nullptr)
            manager->applyPendingUpdate();
    }

    std::mutex deliveryMutex;
    PluginLookAndFeelManager* manager;
};

PluginLookAndFeelManager::PluginLookAndFeelManager() : updateRelay (std::make_unique<UpdateRelay> (*this)) {}

PluginLookAndFeelManager::~PluginLookAndFeelManager()
{
    auto* self = this;
    applicationManager.compare_exchange_strong (self, nullptr);
    updateRelay->detach();
    UpdateRelay::release (std::move (updateRelay));
    closeOpenAlerts();
    // Without style objects nothing can point at them; asking for the desktop default would
    // connect a headless processor to the display.
    if (std::none_of (styles.begin(), styles.end(), [] (const auto& style) { return style != nullptr; }))
        return;
    auto& desktopDefault = juce::LookAndFeel::getDefaultLookAndFeel();
    for (auto& style : styles)
        if (style != nullptr && &desktopDefault == style.get())
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

PluginLookAndFeel& PluginLookAndFeelManager::getLookAndFeel (int style)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (style >= 0 && style < styleCount);
    style = juce::jlimit (0, styleCount - 1, style);
    auto& slot = styles[(size_t) style];
    if (slot == nullptr)
    {
        slot = std::make_unique<PluginLookAndFeel> (*this, style);
        slot->updateColourScheme();
    }
    return *slot;
}

void PluginLookAndFeelManager::setThemeColours (const PluginParams& params)
{
    if (isMessageThread())
    {
        applyThemeColours (params);
        return;
    }
    pendingSource.store (&params);
    updateRelay->triggerAsyncUpdate();
}

void PluginLookAndFeelManager::updateDerivedColours (bool dark)
{
    if (isMessageThread())
    {
        applyDerivedColours (dark);
        return;
    }
    pendingDark.store (dark);
    pendingDerived.store (true);
    updateRelay->triggerAsyncUpdate();
}

void PluginLookAndFeelManager::forgetParameterSource (const PluginParams& params)
{
    // A delivery reading the store right now ends first.
    updateRelay->runBetweenDeliveries ([this, &params]
    {
        auto* expected = &params;
        pendingSource.compare_exchange_strong (expected, nullptr);
    });
}

void PluginLookAndFeelManager::applyPendingUpdate()
{
    // A full theme read covers a dark-mode change posted meanwhile: it reads the flag too.
    const bool derived = pendingDerived.exchange (false);
    if (const auto* source = pendingSource.exchange (nullptr))
        applyThemeColours (*source);
    else if (derived)
        applyDerivedColours (pendingDark.load());
}

void PluginLookAndFeelManager::applyThemeColours (const PluginParams& params)
{
    const auto colours = readThemeColours (params);
    for (size_t i = 0; i < colours.size(); ++i)
        themeColours[i].store (colours[i].getARGB());
    applyDerivedColours (params.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK));
}

void PluginLookAndFeelManager::applyDerivedColours (bool dark)
{
    darkMode.store (dark);
    for (int i = 0; i < 4; ++i)
        effectiveColours[(size_t) i].store (getDerivedColour (i).getARGB());
    for (auto& style : styles)
        if (style != nullptr)
            style->updateColourScheme();
}

juce::Colour PluginLookAndFeelManager::getThemeColour (int index) const
{
    return juce::Colour (themeColours[(size_t) juce::jlimit (0, 3, index)].load());
}

juce::Colour PluginLookAndFeelManager::getEffectiveColour (int index) const
{
    return juce::Colour (effectiveColours[(size_t) juce::jlimit (0, 3, index)].load());
}

juce::Colour PluginLookAndFeelManager::getDerivedColour (int index) const
{
    PluginThemeColours theme;
    for (int i = 0; i < 4; ++i)
        theme[(size_t) i] = getThemeColour (i);
    return deriveEffectiveColour (theme, juce::jlimit (0, 3, index), darkMode.load());
}

int PluginLookAndFeelManager::getComponentStyle (const juce::Component* component)
{
    if (component == nullptr)
        return 1;
    return (int) component->getProperties().getWithDefault (lookAndFeelKey, 1);
}

void PluginLookAndFeelManager::setComponentLookAndFeel (juce::Component* component, juce::LookAndFeel& lookAndFeel,
                                                        int style, int counter)
{
    if (component == nullptr)
        return;
    auto& properties = component->getProperties();
    if (&component->getLookAndFeel() == &lookAndFeel)
    {
        if ((int) properties.getWithDefault (lookAndFeelChangeCounter, 0) != counter)
        {
            properties.set (lookAndFeelChangeCounter, counter);
            component->setColour (stampColourId, juce::Colour ((juce::uint32) counter));
        }
    }
    else
    {
        properties.set (lookAndFeelKey, style);
        properties.set (lookAndFeelChangeCounter, counter);
        // Not in effect, so not the component's own either: setting it notifies the whole tree.
        component->setLookAndFeel (&lookAndFeel);
    }
    recolourIfAlert (*component);
}

void PluginLookAndFeelManager::refreshComponentLookAndFeel (juce::Component* component)
{
    if (component == nullptr)
        return;
    const int style = getComponentStyle (component);
    auto& lookAndFeel = getLookAndFeel (style);
    auto& properties = component->getProperties();
    properties.set (lookAndFeelKey, style);
    properties.set (lookAndFeelChangeCounter, lookAndFeel.getChangeCounter());
    if (&component->getLookAndFeel() == &lookAndFeel)
        component->sendLookAndFeelChange();
    else
        component->setLookAndFeel (&lookAndFeel);
    recolourIfAlert (*component);
}

void applyLookAndFeelStyle (PluginLookAndFeelManager& manager, int style, juce::Component* component)
{
    auto& lookAndFeel = manager.getLookAndFeel (style);
    manager.setComponentLookAndFeel (component, lookAndFeel, style, lookAndFeel.getChangeCounter());
}

juce::Font PluginLookAndFeelManager::findOrCreateFont (FontCache& cache, float height, juce::Font (*create) (float))
{
    // Editors draw labels on their render thread too, not always under the message lock.
    const std::scoped_lock lock (fontMutex);
    const int key = fontKey (height);
    auto found = cache.find (key);
    if (found == cache.end())
        found = cache.emplace (key, create (height)).first;
    return found->second;
}

juce::Font PluginLookAndFeelManager::getFont (float height) { return findOrCreateFont (uiFonts, height, createMonospaceFont); }

juce::Font PluginLookAndFeelManager::getSecondaryFont (float height)
{
    return findOrCreateFont (secondaryFonts, height, createMonospaceFont);
}

juce::Font PluginLookAndFeelManager::getIconFont (float height) { return findOrCreateFont (iconFonts, height, createIconFont); }
