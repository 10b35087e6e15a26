#pragma once

class Loudness;
class PluginLookAndFeelManager;
class LoudnessAudioProcessor;
class LoudnessAudioFile;
class LoudnessAudioProcessorEditor;
class LoudnessGuiTab;
class LoudnessGuiComponents;
class LoudnessGuiRanges;
class LoudnessInterfaceManager;

// The collaborators that most objects around the engine need, handed around as one set instead of
// one by one. Unset entries are null; the pointers are never owned.
struct LoudnessInterfaceSet
{
    Loudness* engine = nullptr;
    PluginLookAndFeelManager* lookAndFeelManager = nullptr;
    LoudnessAudioProcessor* processor = nullptr;
    LoudnessAudioFile* audioFile = nullptr;
    LoudnessAudioProcessorEditor* editor = nullptr;
    LoudnessGuiTab* controlSurface = nullptr;
    LoudnessGuiComponents* widgetSet = nullptr;
    LoudnessGuiRanges* rangeSliders = nullptr;

    bool operator== (const LoudnessInterfaceSet&) const = default;
};

// Holder of one interface set. Every holder base of an object (LoudnessInterfaces<...>, the
// observer and the manager) shares this one virtual base, so an object that is both an observer and
// an interface holder has a single set. Message thread only.
class LoudnessInterfaceHolder
{
public:
    virtual ~LoudnessInterfaceHolder() = default;

    // Called right before and right after the set changes; the set is the old one in the first
    // call and the new one in the second. Derived classes leave and join the listener lists of
    // the engine here.
    virtual void interfacesChanging() {}
    virtual void interfacesChanged() {}

    const LoudnessInterfaceSet& getInterfaces() const noexcept { return interfaces; }
    Loudness* getEngine() const noexcept { return interfaces.engine; }
    PluginLookAndFeelManager* getLookAndFeelManager() const noexcept { return interfaces.lookAndFeelManager; }
    LoudnessAudioProcessor* getProcessor() const noexcept { return interfaces.processor; }
    LoudnessAudioFile* getAudioFile() const noexcept { return interfaces.audioFile; }
    LoudnessAudioProcessorEditor* getEditor() const noexcept { return interfaces.editor; }
    LoudnessGuiTab* getControlSurface() const noexcept { return interfaces.controlSurface; }
    LoudnessGuiComponents* getWidgetSet() const noexcept { return interfaces.widgetSet; }
    LoudnessGuiRanges* getRangeSliders() const noexcept { return interfaces.rangeSliders; }

    // The update bracket: interfacesChanging, assign the whole set, interfacesChanged. On a
    // manager this reaches every attached observer.
    void setInterfaces (const LoudnessInterfaceSet& newInterfaces)
    {
        interfacesChanging();
        interfaces = newInterfaces;
        interfacesChanged();
    }

protected:
    LoudnessInterfaceHolder() = default;
    LoudnessInterfaceHolder (const LoudnessInterfaceHolder&) = default;
    LoudnessInterfaceHolder& operator= (const LoudnessInterfaceHolder&) = default;

    // Quiet assignment of single entries by an owner that sets itself up (no notification).
    void setEngine (Loudness* newEngine) noexcept { interfaces.engine = newEngine; }
    void setLookAndFeelManager (PluginLookAndFeelManager* manager) noexcept { interfaces.lookAndFeelManager = manager; }

private:
    LoudnessInterfaceSet interfaces;
};

// Holds the interface set an object was given. The flags name which entries the holder relies
// on (look-and-feel manager, processor, audio file, parameter-block writer); they document the
// use and do not change the layout, so every holder can receive the full set.
template <int WithLookAndFeel, int WithProcessor, int WithAudioFile, int WithBlockWriter>
class LoudnessInterfaces : public virtual LoudnessInterfaceHolder
{
protected:
    LoudnessInterfaces() = default;
    ~LoudnessInterfaces() override = default;
};

// An object that receives the interface set of a LoudnessInterfaceManager it is attached to.
// The callbacks are notifications only; the defaults do nothing.
class LoudnessInterfaceObserver : public virtual LoudnessInterfaceHolder
{
public:
    ~LoudnessInterfaceObserver() override = default;

    // The name shown in traces; set by the derived class.
    const char* getObserverName() const noexcept { return observerName; }

    // After the observer was attached to (before it is detached from) a manager; the observer
    // already holds the manager's set in managerAttached.
    virtual void managerAttached (LoudnessInterfaceManager& /*manager*/) {}
    virtual void managerDetached (LoudnessInterfaceManager& /*manager*/) {}

protected:
    explicit LoudnessInterfaceObserver (const char* name) noexcept : observerName (name) {}
    LoudnessInterfaceObserver (const LoudnessInterfaceObserver&) = default;
    LoudnessInterfaceObserver& operator= (const LoudnessInterfaceObserver&) = default;

private:
    const char* observerName;
};
