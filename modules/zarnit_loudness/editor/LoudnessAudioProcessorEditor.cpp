/*
 * Hosts either the plug-in's pages or the self-test table, and hands observers the engine,
 * processor, audio file and control surface they work on. updateInterfaces publishes that set and
 * passes the part a frame reads to the renderer under the GL mutex. Size and scale changes run
 * through updateScale, which reattaches the pages when a size is given. File drops are posted as
 * commands and handled later; parameter refreshes go through a pacer and end in refreshContent.
 * Construction and destruction depend on their order, because observers, pages and the OpenGL
 * context refer to one another.
 */
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"

#include "zarnit_common/PluginTests/PluginTestGui.h"
#include "zarnit_common/PluginTests/PluginUnitTestRegistry.h"
#include "zarnit_common/gui/PluginEditorResizing.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_common/settings/PluginUiScale.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"
#if ZARNIT_ARA_BUILD
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"
#endif
#include "zarnit_loudness/pages/LoudnessGui.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

namespace
{
    // handleCommandMessage receives these together with the LoudnessEditorCommands values, so a
    // number used here must not be used there.
    enum EditorCommand : int
    {
        commandNothing = 2,
        commandFilesDropped = 4,
    };

    juce::Component* firstTopLevelWindow()
    {
        return juce::TopLevelWindow::getNumTopLevelWindows() > 0 ? juce::TopLevelWindow::getTopLevelWindow (0) : nullptr;
    }

    bool isStandalone() { return juce::JUCEApplicationBase::isStandaloneApp(); }
}

// A width or height of -1 asks for the default size. The interfaces are published before the pages
// attach, because the pages build from them, and once more afterwards.
LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processor, int width, int height)
    : juce::AudioProcessorEditor (processor), owner (processor)
{
    // Under "--unit-tests" the content is the self-test table.
    if (isUnitTestMode())
    {
        // ownedContent owns the component; testGui and gui are typed pointers to the same object.
        // Only one of them is set, and the rest of the class tells the two modes apart by testing
        // them for null.
        auto table = std::make_unique<PluginTestGui>();
        testGui = table.get();
        ownedContent = std::move (table);
    }
    else
    {
        auto pages = std::make_unique<LoudnessGui> (processor);
        gui = pages.get();
        ownedContent = std::move (pages);
    }
    content = ownedContent.get();

    updateInterfaces (&owner.getLoudness(), &owner, &owner.getAudioFileObject(), this);
    publishGeometry();
    // guiAttached is set only further down, so this call sizes the editor without attaching the
    // pages early.
    updateScale (width, height);

    // Remembered so that the destructor detaches only a context that was set up here.
    usesOpenGL = ! isUnitTestMode();
    if (usesOpenGL)
    {
        // JUCE wants the renderer, component painting and the required version set before the
        // context is attached.
        openGLContext.setRenderer (this);
        openGLContext.setComponentPaintingEnabled (true);
        // Frames are drawn on request only, so a change that must become visible has to trigger a
        // repaint.
        openGLContext.setContinuousRepainting (false);
        openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        openGLContext.attachTo (*this);
    }

    applyLookAndFeel();
    addAndMakeVisible (content);
    if (gui != nullptr)
    {
        // The pages build themselves when attached; then every observer learns of their parts.
        // In the ARA build the pages may have attached the selected target while they built:
        // its engine and file stay the ones shown.
        attachObserver (*gui);
        guiAttached = true;
        updateInterfaces (getEngine(), &owner, getAudioFile(), this);
    }
    // The shaders follow the pointer anywhere over the editor, children included.
    addMouseListener (this, true);

    if (testGui != nullptr)
    {
        PluginUnitTestRegistry registry;
#if ZARNIT_ARA_BUILD
        // The ARA build tests itself as an ARA plug-in: its own suite only.
        registry.add (&startLoudnessARATestSuite);
#else
        registry.add (&LoudnessTest::startTests);
#endif
        registry.startAllTests (&testGui->getRunner());
    }
}

// Null under "--unit-tests", where there are no pages.
LoudnessVisualizationComponent* LoudnessAudioProcessorEditor::getVisualization() const noexcept
{
    return gui != nullptr ? gui->getControlSurface().getVisualization() : nullptr;
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    // applyLookAndFeel styled the standalone window too; null returns it to the look it inherits.
    if (isStandalone())
    {
        if (auto* window = firstTopLevelWindow())
        {
            window->setLookAndFeel (nullptr);
            window->sendLookAndFeelChange();
        }
    }

    removeMouseListener (this);
    owner.editorClosing (this);
    if (gui != nullptr)
    {
        detachObserver (*gui);
        guiAttached = false;
        // Cleared before the last updateInterfaces, which then publishes a set without control
        // surface, widgets and sliders. The pages themselves live until ownedContent is reset.
        gui = nullptr;
    }

    if (usesOpenGL)
    {
        // Detaching comes first: it ends rendering on this context, and JUCE lets the renderer be
        // changed only while detached.
        openGLContext.detach();
        openGLContext.setRenderer (nullptr);
    }

    // Points the remaining observers back to the processor's own engine and file, whichever were
    // shown last. The context is detached by now, so the texture step is skipped.
    updateInterfaces (&owner.getLoudness(), &owner, &owner.getAudioFileObject(), getEditor());
    removeChildComponent (content);
    // Cleared before the component is destroyed, since paint, resized and the command handlers
    // test this pointer.
    content = nullptr;
    testGui = nullptr;
    // The test table waits for the cases still queued.
    ownedContent = nullptr;
    setLookAndFeel (nullptr);
}

// An editor without a parent, as during construction, is its own top-level component. The
// standalone window is therefore fetched from the list of top-level windows instead.
void LoudnessAudioProcessorEditor::applyLookAndFeel()
{
    auto* manager = getLookAndFeelManager();
    if (manager == nullptr)
        return;
    auto& style = manager->getLookAndFeel (1);
    manager->setComponentLookAndFeel (this, style, 1, style.getChangeCounter());
    manager->setComponentLookAndFeel (getTopLevelComponent(), style, 1, style.getChangeCounter());
    if (isStandalone())
        manager->setComponentLookAndFeel (firstTopLevelWindow(), style, 1, style.getChangeCounter());
}

void LoudnessAudioProcessorEditor::updateInterfaces (Loudness* engine, LoudnessAudioProcessor* processor,
                                                     LoudnessAudioFile* audioFile, LoudnessAudioProcessorEditor* editor)
{
    // Read before setInterfaces replaces the set; the comparison further down needs the old
    // manager.
    auto* previousManager = getLookAndFeelManager();

    LoudnessInterfaceSet set;
    set.engine = engine;
    // Without an engine or a processor there is no manager either, and applyLookAndFeel then does
    // nothing.
    set.lookAndFeelManager = engine != nullptr && processor != nullptr ? &processor->getLookAndFeelManager() : nullptr;
    set.processor = processor;
    set.audioFile = audioFile;
    set.editor = editor;
    if (gui != nullptr)
    {
        auto& surface = gui->getControlSurface();
        set.controlSurface = &surface;
        set.widgetSet = &surface.getWidgets();
        set.rangeSliders = &surface.getRanges();
    }

    // Observers may run nested message loops; the render thread may then hold the message lock
    // and wait for the GL mutex. So the mutex covers only the swap the frame reads.
    setInterfaces (set);
    {
        const std::scoped_lock lock (glMutex);
        renderView = { set.engine, set.lookAndFeelManager };
    }

    // Only a change of manager leaves textures behind that belong to this context, and they can be
    // freed on the GL thread only while the context is attached.
    if (previousManager != nullptr && previousManager != set.lookAndFeelManager && openGLContext.isAttached())
    {
        auto textures = previousManager->takeEditorTextures (&openGLContext);
        if (! textures.empty())
        {
            // GPU images die on their own thread.
            auto held = std::make_shared<std::vector<juce::Image>> (std::move (textures));
            // The shared pointer makes the lambda copyable, and clearing inside it releases the
            // images there. The call does not block: the GL thread may be waiting for the message
            // lock that this thread holds.
            openGLContext.executeOnGLThread ([held] (juce::OpenGLContext&) { held->clear(); }, false);
            // Without continuous repainting no frame may be due, so one is requested for the
            // queued job.
            openGLContext.triggerRepaint();
        }
    }
}

void LoudnessAudioProcessorEditor::updateScale (int width, int height)
{
    // Both values must be given: 800 by -1 counts as no size and leads to the default.
    const bool sizeGiven = width != -1 && height != -1;
    float newScale = PluginUiScale::parseScaleFactor (PluginUiScale::getScaleText());
    if (isCaptureMode())
    {
        // A capture ignores the user's scale: 2 if at least one of these three views is enabled,
        // otherwise 1.
        const auto& views = owner.getCaptureState().viewEnabled;
        newScale = views[CAPTURE_LANDSCAPE] || views[CAPTURE_SQUARE] || views[CAPTURE_VERTICAL] ? 2.0f : 1.0f;
    }
    // A given size goes on even at an unchanged scale, because the bounds still have to be set.
    if (newScale == scale && ! sizeGiven)
        return;
    scale = newScale;

    const bool unitTests = isUnitTestMode();
    configureEditorResizing (*this, unitTests ? unitTestWidth : defaultWidth, unitTests ? unitTestHeight : defaultHeight);
    // A new size rebuilds the pages: detached and attached again, so that the hub keeps one entry.
    if (sizeGiven && guiAttached)
    {
        detachObserver (*gui);
        attachObserver (*gui);
    }

    auto& desktop = juce::Desktop::getInstance();
    // The factor applies to all windows of the JUCE desktop, so it is touched only when it
    // differs. It is set before the bounds, so that the layout they cause runs at the new scale.
    if (! juce::approximatelyEqual (desktop.getGlobalScaleFactor(), scale))
        desktop.setGlobalScaleFactor (scale);

    // The enclosing window re-lays out at the new desktop scale.
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        if (window->getPeer() != nullptr || (window->getParentComponent() != nullptr && window->getTopLevelComponent()->getPeer() != nullptr))
            window->setBounds (window->getBounds());

    if (sizeGiven)
        setBounds (getX(), getY(), width, height);
    else
        setBounds (getX(), getY(), unitTests ? unitTestWidth : defaultWidth, unitTests ? unitTestHeight : defaultHeight);
}

void LoudnessAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (content != nullptr)
        content->paintEntireComponent (g, false);
}

void LoudnessAudioProcessorEditor::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
    publishGeometry();

    // The processor's remembered size is left alone in test and mini mode, and while the editor
    // has no peer or is minimised. The bounds set during construction therefore do not overwrite
    // it.
    if (isTestMode() || owner.getLoudness().getBool (PLUGIN_PARAM_BOOL_MINI_MODE))
        return;
    auto* peer = getPeer();
    if (peer == nullptr || peer->isMinimised())
        return;
    owner.editorWidth = getWidth();
    owner.editorHeight = getHeight();
}

// Runs at construction and on each resize, so the frame geometry follows the editor. Outside a
// DocumentWindow, as in a host's own window, the borders stay zero.
void LoudnessAudioProcessorEditor::publishGeometry()
{
    auto& geometry = frame.geometry;
    geometry.width = getWidth();
    geometry.height = getHeight();
    // The content border already holds the window's frame beside the title bar: it is where the
    // editor sits in the window.
    juce::BorderSize<int> border;
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        border = window->getContentComponentBorder();
    geometry.borderTop = border.getTop();
    geometry.borderLeft = border.getLeft();
    geometry.borderBottom = border.getBottom();
    geometry.borderRight = border.getRight();
}

// Undo and redo are taken only in the standalone. In a plug-in the letters go on to
// handleSnapshotKey, which does not know them, and false leaves them to the host.
bool LoudnessAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (! modifiers.isCommandDown())
        return false;

    // Upper-casing lets one comparison match whichever case the key code has.
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    if (isStandalone() && (letter == 'Z' || letter == 'Y'))
    {
        const bool redo = letter == 'Y' || modifiers.isShiftDown();
        if (redo)
            owner.redo();
        else if (owner.getUndoManager().canUndo())
            owner.undo();
        // The key counts as used even when there was nothing to undo.
        return true;
    }
    return handleSnapshotKey (key);
}

// Expects the caller to have checked the command key. Shift picks the show parameter, alt the fill
// parameter and neither the enable parameter: command, shift and 2 toggle
// PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG.
bool LoudnessAudioProcessorEditor::handleSnapshotKey (const juce::KeyPress& key)
{
    struct SnapshotKey
    {
        int keyCode, numberPadKeyCode;
        int enable, fill, show;   // bool parameters of that measurement type
    };
    static const SnapshotKey keys[] = {
        { '1', juce::KeyPress::numberPad1, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC },
        { '2', juce::KeyPress::numberPad2, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG },
        { '3', juce::KeyPress::numberPad3, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_OUT, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT },
    };

    const auto modifiers = key.getModifiers();
    const bool shift = modifiers.isShiftDown(), alt = modifiers.isAltDown();
    // Both together name no single parameter, so the key stays unhandled.
    if (shift && alt)
        return false;
    for (const auto& entry : keys)
    {
        if (key.getKeyCode() != entry.keyCode && key.getKeyCode() != entry.numberPadKeyCode)
            continue;
        const int index = shift ? entry.show : alt ? entry.fill : entry.enable;
        auto& engine = owner.getLoudness();
        engine.setBool (index, ! engine.getBool (index));
        return true;
    }
    return false;
}

// Only stores the list and posts a command, so that loading starts after the drop callback has
// returned. Another drop before then replaces the list.
void LoudnessAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    droppedFiles = files;
    droppedFiles.removeDuplicates (true);
    postCommandMessage (commandFilesDropped);
}

void LoudnessAudioProcessorEditor::handleCommandMessage (int commandId)
{
    switch (commandId)
    {
        case commandNothing:
            return;
        case LoudnessEditorCommands::abSlotsReset:
            if (content != nullptr)
                content->handleCommandMessage (commandId);
            return;
        case commandFilesDropped:
        {
            // The list is emptied before loading, so a second command from an earlier drop finds
            // nothing and does not load the files again.
            const auto files = std::exchange (droppedFiles, {});
            if (! files.isEmpty())
                owner.loadAudioFiles (files);
            return;
        }
        default:
            // Other commands do no work here, so that a burst of them need not refresh the content
            // each time; refreshContent collects what is pending through commandHandled.
            refreshPacer.request();
    }
}

void LoudnessAudioProcessorEditor::refreshContent()
{
    const auto pending = commandHandled();
    if (content == nullptr)
        return;
    // A reload takes precedence: when both are pending, the content gets only that command.
    if (pending.reload)
        content->handleCommandMessage (LoudnessEditorCommands::reloadFromEngine);
    else if (pending.refresh)
        content->handleCommandMessage (LoudnessEditorCommands::refreshFromParameters);
}

// Does nothing outside a capture. The area is stored under its name for each enabled view, so
// every view keeps its own set.
void LoudnessAudioProcessorEditor::registerCaptureArea (const juce::String& name, juce::Rectangle<float> area)
{
    if (! isCaptureMode())
        return;
    const auto& views = owner.getCaptureState().viewEnabled;
    for (int view = 0; view < CAPTURE_TYPE_COUNT; ++view)
        if (views[(size_t) view])
            captureAreas[(size_t) view].setArea (name.toStdString(), area);
}

void LoudnessAudioProcessorEditor::mouseMove (const juce::MouseEvent& event)
{
    // Events also arrive from children, in their coordinates. A pointer at (5, 5) in a child
    // placed at (100, 50) becomes (105, 55) here.
    const auto position = event.getEventRelativeTo (this).position;
    mouseX = position.x;
    mouseY = position.y;
}

// JUCE sends drags instead of moves while a button is held; without this the position would stand
// still.
void LoudnessAudioProcessorEditor::mouseDrag (const juce::MouseEvent& event) { mouseMove (event); }

// The list holds bare pointers and owns nothing: a renderer must be removed before it is
// destroyed.
void LoudnessAudioProcessorEditor::addRenderer (Renderer* renderer)
{
    const std::scoped_lock lock (rendererMutex);
    renderers.push_back (renderer);
}

void LoudnessAudioProcessorEditor::removeRenderer (Renderer* renderer)
{
    const std::scoped_lock lock (rendererMutex);
    // Takes out every entry with this pointer; one that was not added is ignored.
    renderers.remove (renderer);
}

// Posts both kinds; if they are still pending together, refreshContent sends the reload alone.
void LoudnessAudioProcessorEditor::requestContentReload()
{
    LoudnessEditorCommands::post (*this, LoudnessEditorCommands::reloadFromEngine);
    LoudnessEditorCommands::post (*this, LoudnessEditorCommands::refreshFromParameters);
}
