#pragma once

class Loudness;
class PluginLookAndFeelManager;

// Receives the interface pointers of the engine's interface registry. The callbacks are
// notifications only; an observer that does not care about them keeps the defaults.
class LoudnessInterfaceObserver
{
public:
    virtual ~LoudnessInterfaceObserver() = default;

    const char* getObserverName() const noexcept { return observerName; }

    virtual void interfaceAttached (int /*slot*/) {}
    virtual void interfaceDetached (int /*slot*/) {}
    virtual void interfacesReset() {}
    virtual void interfacesChanged() {}

protected:
    explicit LoudnessInterfaceObserver (const char* name) noexcept : observerName (name) {}

private:
    const char* observerName;
};

// Holds the interface pointers an object was given. The template flags say which of the
// registry's optional interfaces the holder asks for; the engine always comes first.
template <int WithLookAndFeel, int WithSecond, int WithThird, int WithFourth>
class LoudnessInterfaces
{
public:
    Loudness* getEngine() const noexcept { return engine; }
    PluginLookAndFeelManager* getLookAndFeelManager() const noexcept { return lookAndFeelManager; }

protected:
    LoudnessInterfaces() = default;
    ~LoudnessInterfaces() = default;

    void setEngine (Loudness* newEngine) noexcept { engine = newEngine; }
    void setLookAndFeelManager (PluginLookAndFeelManager* manager) noexcept { lookAndFeelManager = manager; }

private:
    Loudness* engine = nullptr;
    PluginLookAndFeelManager* lookAndFeelManager = nullptr;
};
