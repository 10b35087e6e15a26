#pragma once

#include "zarnit_common/settings/PluginSettingsFile.h"
#include "zarnit_common/settings/PluginSettingsLock.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <mutex>

// User-wide settings shared by every instance of every build, in every running process, through
// one settings file. A PluginGlobals object is a typed view (its subclass's fields) over one
// in-memory Storage per file. Nothing is saved on its own: the file changes only when an owner
// synchronises, and a synchronisation writes only the keys this process changed since its last
// one, so processes that changed different keys never undo each other.
class PluginGlobals
{
public:
    // What a synchronisation does besides merging this process's changes into the file.
    enum SyncMode
    {
        SYNC_MERGE = 0,             // apply the file to the owner only on the very first synchronisation
        SYNC_MERGE_AND_APPLY = 1,   // then always apply the file's values to the owner
        SYNC_MERGE_AND_APPLY_ANY = 2 // as 1, and apply the in-memory values when the file cannot be opened
    };

    // Results of Storage::rereadFile.
    enum ReadResult
    {
        READ_NO_FILE = 0,     // nothing at the path: the in-memory pairs were cleared
        READ_OK = 1,          // read (or memory-only store)
        READ_NOT_SETTINGS = 2, // a file whose content is no properties file
        READ_UNAVAILABLE = 3  // the path exists but cannot be opened as a file
    };

    // One settings file's in-memory copy, its inter-process lock and the record of what this
    // process last synchronised.
    class Storage
    {
    public:
        // An empty path keeps the store in memory only: no file, no inter-process lock. The lock
        // is the lock file of that name beside the settings file (getLockFile).
        Storage(const juce::File& settingsFile, const juce::String& lockName);
        ~Storage();

        // Drops the file and the lock without saving; changes not yet synchronised are lost.
        void close();

        // Re-reads the file into memory, retrying a few times (another process may be
        // replacing it). Caller holds no other settings mutex. Returns a ReadResult.
        int rereadFile();

        juce::File getSettingsFile() const;

    private:
        friend class PluginGlobals;

        // Enters the inter-process lock: the full time-out, or only one try while the last
        // attempt timed out and none has succeeded since (a lock held by a stuck process costs
        // each process one time-out, not one per synchronisation).
        bool enterProcessLock();

        std::recursive_mutex mutex;
        std::unique_ptr<PluginSettingsFile> file;
        juce::StringPairArray lastSynced { true };
        bool loaded = false;
        bool noFile = false;
        bool lockTimedOut = false;
        std::unique_ptr<PluginSettingsLock> processLock;

        JUCE_DECLARE_NON_COPYABLE(Storage)
    };

    // The name under which the settings folder, file and lock are made.
    static constexpr const char* settingsDisplayName = "Zarnit Corvalen";
    static constexpr int processLockTimeoutMs = 2000;

    explicit PluginGlobals(Storage& storageToUse);
    virtual ~PluginGlobals() = default;

    // The process-wide store, built on first call (thread-safe): the user's settings file, or a
    // memory-only store in self-test mode ("--unit-tests").
    static Storage& getStorage();

    // A new store as getStorage builds it, for the current self-test mode.
    static std::unique_ptr<Storage> createProcessStorage();

    // "<application data>/<name>/<name>.global.settings"; the user's, not all users'.
    static juce::File getSettingsFile(const juce::String& displayName);

    // "Zarnit-settings-" + the display name made a legal file name, blanks as "-".
    static juce::String getLockName(const juce::String& displayName);

    // The lock file of a settings file: "<lock name>.lock" in the settings file's folder, the
    // user's own, so that the lock is the user's too.
    static juce::File getLockFile(const juce::File& settingsFile, const juce::String& lockName);

    // Merges this process's changes into the file and, depending on the mode, applies the file's
    // values to the owner. Any thread; may block up to processLockTimeoutMs on another process.
    // Never reports failure: what cannot be written stays pending for the next call.
    void synchronise(int mode);

    // Synchronises with SYNC_MERGE when the owner's values differ from the last synchronisation.
    void saveIfChanged();

    // Applies a property set to the owner: the UI scale, then the subclass's values.
    void loadFrom(const juce::PropertySet& properties);

    // Every key and value of the owner as it would be written now.
    juce::StringPairArray snapshot();

protected:
    // Takes the subclass's values from the set, defaults for missing keys. Runs inside the
    // store's mutex; may take the subclass's own mutexes.
    virtual void readProperties(const juce::PropertySet& properties) = 0;

    // Puts every value of the subclass into the set. Runs inside the store's mutex.
    virtual void writeProperties(juce::PropertySet& properties) = 0;

    Storage* storage;

private:
    bool mergeIntoFile(int readResult);
    static bool keepUnreadableFileAside(const juce::File& settingsFile);
};
