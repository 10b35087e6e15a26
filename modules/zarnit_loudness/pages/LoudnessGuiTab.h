#pragma once

#include "zarnit_common/platform/PluginOptionalBase.h"
#include "zarnit_loudness/pages/LoudnessGuiComponentManager.h"
#include "zarnit_loudness/pages/LoudnessGuiLayoutReads.h"
#include "zarnit_loudness/pages/LoudnessGuiTabLevelerFeature.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if ZARNIT_ARA_BUILD
#include "zarnit_common/ara/PluginARAEditorView.h"
#include "zarnit_loudness/ara/LoudnessARADocumentListener.h"
#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"

#include <array>
#endif

#include <memory>
#include <vector>

class AsyncFileChooser;
class LoudnessARADocument;
class LoudnessARAStackChipComponent;
class LoudnessARATarget;
class LoudnessARATargetControls;
class LoudnessGuiStandard;
class LoudnessUpdateTable;

// The tab's optional features that this product compiles out: declared for their empty slots only.
class LoudnessGuiTabMiniModeFeature;
class LoudnessGuiTabEqualizerFeature;
class LoudnessGuiTabSyncFeature;
class LoudnessGuiTabLimiterFeature;
class LoudnessGuiTabOptimizerFeature;

// What every page of the control surface shares: the layout boxes the page builders draw from
// (a fixed pool, so that a layout pass allocates none), the item margins, the page laid out last,
// a 100 ms timer for the live parts of a page, and the controls several pages place (channel link,
// low-latency timing, output type, threshold link, theme editor, the limiter's per-type links,
// logos). The control surface derives from it and so does the preset and theme manager window,
// which names the surface it belongs to.
//
// In the ARA build the tab also carries the controls that choose an ARA target and run its tasks
// (LoudnessGuiTabARA.cpp): a target selector per mode, the stack chips and the Start and Freeze
// buttons of the commit row. They only call the processor; the 100 ms timer mirrors target and
// task state into them.
//
// The Leveling page is the one feature switched on (LoudnessGuiTabLevelerFeature); the other
// feature slots are empty.
//
// Message thread only.
class LoudnessGuiTab : public LoudnessGuiComponentManager,
                       public PluginOptionalBase<LoudnessGuiTabMiniModeFeature, false>,
                       public PluginOptionalBase<LoudnessGuiTabEqualizerFeature, false>,
                       public PluginOptionalBase<LoudnessGuiTabLevelerFeature, true>,
                       public PluginOptionalBase<LoudnessGuiTabSyncFeature, false>,
                       public PluginOptionalBase<LoudnessGuiTabLimiterFeature, false>,
                       public PluginOptionalBase<LoudnessGuiTabOptimizerFeature, false>,
#if ZARNIT_ARA_BUILD
                       public LoudnessARADocumentListener,
                       public PluginARAEditorView::Listener,
#endif
                       public juce::Timer
{
public:
    static constexpr size_t flexBoxPoolSize = 1024;
    static constexpr int timerPeriodMs = 100;

    enum PageId : int
    {
        pageNone = 0,
        pageLeveling = 2,
        pageLoudness = 10,
        pageLimiter = 11,
        pageVisualization = 12,
        pageTheme = 13,
        pageSettings = 14,
        pageUpdate = 15,
        pageAbout = 16
    };

    // owner: the control surface the pages belong to (this object itself for the surface).
    explicit LoudnessGuiTab (LoudnessGuiStandard& owner);
    ~LoudnessGuiTab() override;

    // Creates the shared controls; run once by the surface while it builds (again when rebuilt).
    void setup();
    void setupLogos();
    void setupPageLimiting();
    void setupPageVisualization();
    void setupPageSettings();

    void timerCallback() override;

#if ZARNIT_ARA_BUILD
    // ---- ARA controls (LoudnessGuiTabARA.cpp) ----------------------------------------------
    // The processor's ARA side while the host bound it to a document; else null, and the tab
    // shows no ARA controls.
    LoudnessARATargetControls* getARAControls() const;
    void setupARAControls();
    void finishARASetup();
    void destroyARAControls();

    void appendARATargetSelectorItems (juce::FlexBox& row);
    void fillARATargetSelector (juce::ComboBox& selector, ARATargetMode mode);
    void syncARATargetSelectors();
    void updateARATargetSelectorTooltip (juce::ComboBox& selector);
    juce::String getARAStartBlocker (LoudnessARATarget* target) const;
    juce::String getARAFreezeTooltip (bool frozen, bool ready) const;
    bool showARATaskProgress (juce::Button& button, LoudnessARATarget& target);
    void updateARAStackChips();
    void updateARATaskState();
    void onARATargetsChanged();
    void onARADocumentDestroyed();
    void onNewSelection (const PluginARAViewSelection& selection) override;
    void onARATargetSelectorChanged (juce::ComboBox& selector);
    juce::TextButton* getARAStartButton();
    juce::TextButton* getARAFreezeButton();

    // LoudnessARADocumentListener: may arrive on the host's document thread.
    void didChangeARATargets() override;
    void willDestroyARADocument() override;
    void editorViewWillBeDestroyed (PluginARAEditorView* view) override;

    std::unique_ptr<LoudnessARAStackChipComponent> chips;
    std::array<std::unique_ptr<juce::ComboBox>, ARA_TARGET_MODE_COUNT> selectors;
    bool frozenLayout = false;
    bool frozenResultReady = false;
    bool taskRunning = false;
    juce::String startBlockerText;
    bool listening = false;
#endif

    // What a page builder reads of the engine while it lays its page out: the engine's value,
    // noted in layoutReads, so that a later change of it asks for a new layout pass.
    int readInt (int index);
    bool readBool (int index);
    // The loudness type, noted as the timing mode and the channel link it is made of.
    int readLoudnessType();
    // The item position the combo box of an int parameter shows (for a deferred parameter it
    // may differ from the engine's value until Apply), noted like readInt.
    int readShownChoice (int intIndex);
    // The width the selector of a range list needs for the entry it shows, noted like readInt.
    int readRangeListWidth (int list);

    // Whether the contour controls apply: no analysis result in place and a momentary,
    // short-term or integrated loudness type.
    bool contourApplies();
    void styleTimingButton (juce::Button& button, bool active);
    void syncOutputTypeButtons (int outputType);
    // Draws the product logo again (it follows nothing yet, but pages call it when shown).
    void reloadLogoImage();

    // The page column: the main tab bar, a gap and, for the Leveling page, the header row.
    juce::FlexBox& beginPageColumn (bool withHeader);
    // A row item of a group, growing by flexGrow, at least 52 px high.
    void appendGroupItem (juce::FlexBox& row, const juce::String& title, float flexGrow);

    // Leveling page rows and blocks (LoudnessGuiTabRows.cpp).
    juce::FlexBox& getRowPresets();
    juce::FlexBox& getRowTiming();
    juce::FlexBox& getRowContourMode();
    juce::FlexBox& getRowLimiterMode();
    // "Learn" / "Lock" / "Reset" from compensationLearn and the stored delta (zero below 0.01 dB).
    void syncCompensationActionButton (juce::TextButton& button);
    void setSingleRowColumn (juce::FlexBox& box, const juce::FlexItem& item);
    juce::FlexBox& getColumnPresets();
    juce::FlexBox& getColumnOutputType();
    juce::FlexBox& getColumnContourMode();
    juce::FlexBox& getColumnLimiterMode();
    juce::FlexBox& getColumnRates();
    juce::FlexBox& getBlockBallistics (bool isAttack, bool isGate);

    // The visualisation area of a page (LoudnessGuiTabVisualization.cpp): the controls on the
    // "Visualization" group's title line, the visual range row, the drawing area.
    void layoutVisualizationArea (juce::Rectangle<float>& area);
    void setupVisualizerButtons();
    void layoutVisualRangeRow (juce::Rectangle<float>& area);

    // Loudness and Limiter page rows (LoudnessGuiTabLoudnessRows.cpp). Every layout pass builds
    // them again, so what they show (suffixes, visibility, ranges) follows the current values.
    juce::FlexBox& getRowDetectorEQMonitor();
    juce::FlexBox& getRowDetectorEQTrimMix();
    juce::FlexBox& getRowDetectorEQLowPass();
    juce::FlexBox& getRowDetectorEQMid();
    juce::FlexBox& getRowDetectorEQHighPass();
    juce::FlexBox& getRowAdaptiveGeneral();
    juce::FlexBox& getRowAdaptiveThreshold();
    juce::FlexBox& getRowLimiterThreshold();
    juce::FlexBox& getRowLimiterCeiling();
    juce::FlexBox& getRowLimiterLookahead();
    juce::FlexBox& getGroupDetectorEQ();
    juce::FlexBox& getGroupLimiter();
    // The leveler's look-ahead slider: host range, enabled while there is a budget and a mode.
    void refreshLookaheadSlider();

    // Visualization page rows (LoudnessGuiTabVisualizerRows.cpp).
    juce::FlexBox& getGroupVisualizer();
    juce::FlexBox& getRowVisualizerGeneral();
    juce::FlexBox& getRowDeltaField();
    juce::FlexBox& getRowShaderParams();
    juce::FlexBox& getRowPanelParams();
    juce::FlexBox& getRowVisualizerToggles();
    // The history length in the slider of the unit combo box's position (none: the box alone).
    juce::FlexBox& getRowHistoryTime();

    // Theme page rows (LoudnessGuiTabThemeRows.cpp). The texture files are process-wide settings.
    juce::FlexBox& getGroupColors();
    juce::FlexBox& getRowColor (juce::Component& picker, int redIndex, int greenIndex, int blueIndex);
    juce::FlexBox& getGroupTextures();
    juce::FlexBox& getRowTexturesPanel();
    juce::FlexBox& getRowTexturesMeter();
    juce::FlexBox& getRowTexturesSlider();
    juce::FlexBox& getRowTexturesBackground();
    // Slots 0 panel, 1 meter, 2 slider, 3 background.
    void browseTextureFile (int slot);
    void closeTextureFile (int slot);

    // Settings and About page rows (LoudnessGuiTabSettingsRows.cpp). The standalone program has
    // no host tempo, write mode or delay compensation.
    juce::FlexBox& getGroupSettingsGeneral();
    juce::FlexBox& getGroupSettingsLatency();
    juce::FlexBox& getRowBpm();
    juce::FlexBox& getRowDither();
    juce::FlexBox& getRowScaleSettings();
    juce::FlexBox& getRowBlockSize();
    juce::FlexBox& getRowDelayCompensation();
    juce::FlexBox& getRowSettingsButtons();
    juce::FlexBox& getGroupAbout();
    juce::FlexBox& getRowAboutDescription();
    juce::FlexBox& getRowAboutCopyright();
    juce::FlexBox& getRowAboutLogos();

    // Pop-up menus (LoudnessGuiTabPopups.cpp). Every item carries its own action.
    juce::PopupMenu::Options makePopupMenuOptions (juce::Component* target);
    void showPopupMenu (juce::PopupMenu& menu, juce::Component* target);
    // Custom items hold widget-set controls: they go back to their page when the menu closes.
    void showSliderPopup (juce::Slider& slider, juce::Label& label, const juce::String& suffix, juce::Component* target);
    void showParameterSliderPopup (int floatIndex, juce::Component* target);
    void triggerVisualizerPopupMenu (juce::Component* component);
    void triggerSnapshotsPopupMenu (juce::Component* component);
    void triggerDynamicsPopupMenu (juce::Component* component);
    // The menus as the triggers show them, built from the values of this moment.
    juce::PopupMenu makeVisualizerMenu();
    juce::PopupMenu makeSnapshotsMenu();
    juce::PopupMenu makeDynamicsMenu();

    // The page builders of the main tabs, run by the surface's layout pass after it reset the
    // pool. Each sets currentPageId. The Leveling page's is its feature's updatePageLeveler.
    virtual void updatePageLoudness();
    virtual void updatePageLimiter();
    virtual void updatePageVisualization();
    virtual void updatePageTheme();
    virtual void updatePageSettings();
    virtual void updatePageUpdate();
    virtual void updatePageAbout();

    // The Update page (LoudnessGuiTabUpdate.cpp): its column in the "Update" group, the check
    // button row, the logo row, the maker's links row (shared with the About page) and the check.
    juce::FlexBox& getGroupUpdate();
    juce::FlexBox& getRowUpdateButtons();
    juce::FlexBox& getRowUpdateLogo();
    juce::FlexBox& getRowAboutLinks();
    void runUpdateCheck();

    using Margin = juce::FlexItem::Margin;
    const Margin rowMargin { 2.0f, 2.0f, 2.0f, 2.0f };        // top, right, bottom, left
    const Margin sideMargin { 0.0f, 2.0f, 0.0f, 2.0f };
    const Margin rowMarginNoBottom { 2.0f, 2.0f, 0.0f, 2.0f };
    const Margin rangeMinMargin { 2.0f, 0.0f, 0.0f, 2.0f };
    const Margin rangeBarMargin { 2.0f, 3.0f, 0.0f, 0.0f };
    const Margin rangeMaxMargin { 2.0f, 0.0f, 0.0f, 0.0f };
    const Margin sideMargin2 { 0.0f, 2.0f, 0.0f, 2.0f };
    const Margin rowMarginTop3 { 3.0f, 2.0f, 0.0f, 2.0f };
    const Margin sideMargin3 { 0.0f, 2.0f, 0.0f, 2.0f };

    FlexBoxPool flexBoxPool { flexBoxPoolSize };
    int currentPageId = pageNone;
    // The parameters the last layout pass read (LoudnessGuiStandard::updateLayout clears it).
    LoudnessGuiLayoutReads layoutReads;

    std::unique_ptr<juce::ImageComponent> productLogo;
    // The plug-in's own text badge beside the logo (no trademark artwork ships); null in the
    // standalone program.
    std::unique_ptr<juce::Label> pluginBadge;
    std::unique_ptr<juce::ToggleButton> outputNormalButton, outputBypassButton, outputDeltaButton;
    juce::TextButton* channelLinkButton = nullptr;
    juce::TextButton* timingButton = nullptr;
    // The Update page's table, made when the page is first laid out.
    std::unique_ptr<LoudnessUpdateTable> updateTable;

    // Import or export of a snapshot file through an asynchronous chooser; a failure is shown.
    void chooseSnapshotFile (int measurementType, bool save);
    // What the chooser answered: nothing for a cancel or an address that is no local file.
    void handleSnapshotChoice (int measurementType, bool save, const juce::URL& choice);

protected:
    struct PageGroup
    {
        const char* title;
        float minimumHeight;
    };
    void layOutPageGroups (int pageId, std::initializer_list<PageGroup> groups);
    void finishPage();
    void hideVisualization();
    juce::FlexBox& getRowOfSliders (const juce::String& label, std::initializer_list<int> sliders);
    juce::FlexBox& getRowTextures (int slot);
    void storeTexture (int slot, const juce::String& path, bool external);
    juce::FlexBox& getRowAboutText (const juce::String& key, const juce::String& text);
    juce::FlexBox& getRowDetectorEQBand (const juce::String& label, int enableIndex,
                                         std::initializer_list<std::pair<int, float>> sliders, int shapeIndex);
    // Shows a menu whose custom items borrow the components; they return to the surface after.
    void showMenuWithBorrowedItems (juce::PopupMenu& menu, juce::Component* target, std::vector<juce::Component*> borrowed);

    LoudnessGuiStandard& surface;
    std::unique_ptr<AsyncFileChooser> snapshotChooser, textureChooser;
#if ZARNIT_ARA_BUILD
    // Kept from setup: the destructor runs after the surface's members are gone.
    LoudnessARATargetControls* araControls = nullptr;
    LoudnessARADocument* listenedDocument = nullptr;
    PluginARAEditorView* listenedView = nullptr;
    // Posts the editor's relayout and refresh (each only while not pending).
    void postARARelayout();
#endif

    // The Leveling page lays out the tab's own groups and widgets.
    friend class LoudnessGuiTabLevelerFeature;

    JUCE_DECLARE_NON_COPYABLE (LoudnessGuiTab)
};
