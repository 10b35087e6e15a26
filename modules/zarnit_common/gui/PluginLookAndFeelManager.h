#pragma once

#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class PluginParams;

enum TextureSlotIndex : int
{
    TEXTURE_SLOT_BACKGROUND = 0,
    TEXTURE_SLOT_PANEL = 1,
    TEXTURE_SLOT_METER = 2,
    TEXTURE_SLOT_SLIDER = 3
};

// Shapes a texture overlay fills.
enum TextureShape : int
{
    TEXTURE_SHAPE_RECTANGLE = 0,
    TEXTURE_SHAPE_ROUNDED = 1,   // corner size 5
    TEXTURE_SHAPE_ELLIPSE = 2
};

// Holder of everything that makes the user interface follow the theme: the four theme colours
// from the colour parameters and the effective colours derived from them under dark mode, the
// four style objects, the theme's texture images (a software image and one GPU copy per OpenGL
// context for each slot) and caches of the embedded fonts. It stamps components with the style
// they use, so that a theme change can be re-applied to them, and shows the framework's
// asynchronous alert boxes. One per processor, or one for the whole standalone program.
//
// Threads: style objects, stamping and alerts belong to the message thread. A theme change
// delivered on any other thread (host automation, the audio thread, a reconfiguration under the
// engine's lock) only marks the colours pending; one coalesced update then recomputes colours
// and styles on the message thread. Effective colours, fonts and textures may be read from any
// thread (an editor's render thread draws with them). The manager may go on any thread: an update
// that has begun ends before the destructor or forgetParameterSource returns, and none begins after.
class PluginLookAndFeelManager
{
public:
    static constexpr int styleCount = 4;
    static constexpr int textureSlotCount = 4;

    PluginLookAndFeelManager();
    // Closes its open alerts, clears the desktop default when it is one of the styles, then
    // releases styles, fonts and textures. Components must not use the styles any more.
    ~PluginLookAndFeelManager();

    // The standalone program's manager: while one is published, every processor created uses it
    // instead of its own, so all windows of the program share one theme. Message thread.
    static void publishApplicationManager (PluginLookAndFeelManager* manager) noexcept;
    static PluginLookAndFeelManager* getApplicationManager() noexcept;

    // The style object of one style 0..3, made on first request. Message thread.
    PluginLookAndFeel& getLookAndFeel (int style);

    // Theme colours from the twelve colour parameters, then the effective colours under the
    // store's dark-mode flag. On the message thread at once; elsewhere posted (see above).
    void setThemeColours (const PluginParams& params);
    // Effective colours under the given dark-mode flag; same threading as setThemeColours.
    void updateDerivedColours (bool dark);
    // A store that goes away is never read by a posted update. Any thread.
    void forgetParameterSource (const PluginParams& params);

    // Index 0..3 (ThemeColourIndex); transparent black before the first theme. Any thread.
    juce::Colour getThemeColour (int index) const;
    juce::Colour getEffectiveColour (int index) const;
    // One effective colour computed afresh from the theme colours under the current dark flag.
    juce::Colour getDerivedColour (int index) const;

    // "lookAndFeelKey" of the component; 1 when absent or without a component.
    static int getComponentStyle (const juce::Component* component);
    // Gives the component the look and feel, stamped with style and change counter; when it
    // already uses it, only a changed counter is stored and announced as a colour change.
    void setComponentLookAndFeel (juce::Component* component, juce::LookAndFeel& lookAndFeel, int style, int counter);
    // Re-applies the component's stamped style to it and all its children.
    void refreshComponentLookAndFeel (juce::Component* component);

    // An alert with the warning icon in style 1: with a cancel text, confirm (1, Return) and
    // cancel (0, Escape); without, one confirm button (0, Escape and Return). Message thread.
    std::unique_ptr<juce::AlertWindow> createAlertWindow (const juce::String& title, const juce::String& message,
                                                          const juce::String& confirmText, const juce::String& cancelText,
                                                          juce::Component* associatedComponent);
    // Shows such an alert without blocking. onConfirm runs on the message thread when the
    // confirm button of a two-button box closed it, unless the associated component (when one
    // was given) has gone meanwhile; a one-button box never calls it.
    void showMessageBoxAsync (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                              const juce::String& cancelText, juce::Component* associatedComponent,
                              std::function<void()> onConfirm);

    // Texture slots (TextureSlotIndex). Every call holds the texture mutex for its whole run,
    // image decoding included, and takes no other lock: callers pass the path, never holding
    // a settings or engine lock while they call.
    //
    // Loads the slot's software image (1024 x height) when the path changed or it has none, and,
    // on a thread with a current OpenGL context, that context's copy when it is missing or stale.
    // True when anything was (re)loaded.
    bool setTexture (int slot, const juce::String& path, int height, const void* embeddedData, size_t embeddedSize);
    // With forCurrentContext the current context's up-to-date copy (or null), else the software image.
    juce::Image getTexture (int slot, bool forCurrentContext);
    // The context's copy when it exists, is of the slot's version and has its frame buffer.
    juce::Image findEditorTexture (int slot, juce::OpenGLContext* context);
    // With a current context: drops its copies (released here, where it is current). Without:
    // marks every slot for reload, so each editor's next setTexture reloads everything.
    void releaseEditorTextures();
    // Removes a context's copies and hands them over, to be released on that context's thread.
    std::vector<juce::Image> takeEditorTextures (juce::OpenGLContext* context);
    // Paints a slot's texture over an area (TextureShape) at an opacity; nothing while the
    // effective normal colour is light (HSB brightness 0.5 or more) or without an image.
    void drawTexture (juce::Graphics& g, juce::Rectangle<float> area, bool rotated, float opacity, int slot,
                      int shape, bool cover);
    // How often a slot's software image was reloaded or marked for reload.
    juce::uint64 getTextureVersion (int slot);

    // Cached fonts, keyed by the height in hundredths (truncated); copies. Any thread.
    juce::Font getFont (float height);           // UI face
    juce::Font getSecondaryFont (float height);  // UI face, a typeface of its own
    juce::Font getIconFont (float height);       // icon face

private:
    struct ContextTexture
    {
        juce::Image image;
        juce::uint64 version = 0;
    };

    struct TextureSlot
    {
        juce::Image image;
        std::map<juce::OpenGLContext*, ContextTexture> contextImages;
        juce::String path;
        juce::uint64 version = 0;
    };

    using FontCache = std::map<int, juce::Font>;
    class UpdateRelay;

    // On the message thread, under the relay's lock.
    void applyPendingUpdate();
    void applyThemeColours (const PluginParams& params);
    void applyDerivedColours (bool dark);
    juce::Image findEditorTextureLocked (int slot, juce::OpenGLContext* context);
    juce::Font findOrCreateFont (FontCache& cache, float height, juce::Font (*create) (float));
    void closeOpenAlerts();

    std::array<std::atomic<juce::uint32>, 4> effectiveColours {};
    std::array<std::atomic<juce::uint32>, 4> themeColours {};
    std::atomic<bool> darkMode { false };
    std::array<std::unique_ptr<PluginLookAndFeel>, styleCount> styles;

    // Set off the message thread; the posted update takes them.
    std::atomic<const PluginParams*> pendingSource { nullptr };
    std::atomic<bool> pendingDerived { false };
    std::atomic<bool> pendingDark { false };
    std::unique_ptr<UpdateRelay> updateRelay;

    std::mutex textureMutex;
    std::array<TextureSlot, textureSlotCount> textureSlots;

    std::mutex fontMutex;
    FontCache secondaryFonts, uiFonts, iconFonts;

    std::vector<juce::Component::SafePointer<juce::AlertWindow>> openAlerts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeelManager)
};

// Stamps and sets the manager's style object of the given style on the component.
void applyLookAndFeelStyle (PluginLookAndFeelManager& manager, int style, juce::Component* component);
