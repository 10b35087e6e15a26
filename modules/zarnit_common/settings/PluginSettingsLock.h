#pragma once

#include <juce_core/juce_core.h>

// The lock that keeps processes from reading and writing one settings file at the same time:
// a lock file beside the settings file, in the user's own settings folder, made readable and
// writable by that user only. A process holds it through a write lock on the file (a POSIX
// record lock, which the system drops when the process ends); other users can neither open the
// file for writing nor lock it, so no one else can hold up this user's settings.
//
// Like every record lock, it belongs to the process, not to this object: two objects of one
// process on the same file never exclude each other, and the first exit releases both. One
// object per store; enter and exit nest.
class PluginSettingsLock
{
public:
    explicit PluginSettingsLock (const juce::File& lockFile);
    ~PluginSettingsLock();

    // Takes the lock, creating the lock file (and its folder) when missing; retries every 10 ms
    // for up to timeoutMs (0 tries once). False when another process still holds it then, or
    // when the lock file cannot be made or opened. May block the caller for timeoutMs.
    bool enter (int timeoutMs);
    void exit();

    const juce::File& getFile() const noexcept { return file; }

    PluginSettingsLock (const PluginSettingsLock&) = delete;
    PluginSettingsLock& operator= (const PluginSettingsLock&) = delete;

private:
    enum class Attempt
    {
        locked,
        held,      // by another process
        impossible // no lock file to be had: waiting would not help
    };
    Attempt tryLock();
    void close();

    const juce::File file;
    int descriptor = -1;
    int depth = 0;
};
