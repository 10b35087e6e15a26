#include "zarnit_common/settings/PluginGlobals.h"

#include "zarnit_common/platform/PluginBoundedFileRead.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_common/settings/PluginInputScan.h"
#include "zarnit_common/settings/PluginUiScale.h"

namespace
{
constexpr const char* scaleFactorKey = "scaleFactor";
constexpr int readAttempts = 5;
constexpr int retryDelayMs = 20;

bool differsFromSynced(const juce::StringPairArray& synced, const juce::String& key, const juce::String& value)
{
    const auto index = synced.getAllKeys().indexOf(key, true);
    return index < 0 || synced.getAllValues()[index] != value;
}

// What the settings file holds, read and checked: a document JUCE's XML reader could not take
// safely (nested or sized far beyond anything written here) is refused unread; anything that is
// not a regular file cannot be opened as one.
enum class FileContent
{
    missing,
    settings,
    notSettings, // a regular file, but no properties document
    refused,     // a regular file refused before it is parsed
    unavailable  // cannot be opened as a file
};

FileContent readCheckedContent(const juce::File& settingsFile, juce::MemoryBlock& content)
{
    const PluginInputScan::Limits limits;
    const auto read = PluginBoundedFileRead::read(settingsFile, limits.maxBytes, content);
    switch (read.status)
    {
        case PluginBoundedFileRead::ok: break;
        case PluginBoundedFileRead::missing: return FileContent::missing;
        case PluginBoundedFileRead::tooLarge:
            juce::Logger::writeToLog("Settings file refused: " + read.message);
            return FileContent::refused;
        case PluginBoundedFileRead::notRegularFile:
        case PluginBoundedFileRead::unreadable:
        default: return FileContent::unavailable;
    }
    const auto scanned = PluginInputScan::checkXml(static_cast<const char*>(content.getData()), content.getSize(), limits);
    if (scanned.failed())
    {
        juce::Logger::writeToLog("Settings file " + settingsFile.getFullPathName() + " refused: " + scanned.getErrorMessage());
        return FileContent::refused;
    }
    return FileContent::settings;
}

FileContent readSettingsFile(const juce::File& settingsFile, juce::StringPairArray& pairs)
{
    juce::MemoryBlock content;
    const auto checked = readCheckedContent(settingsFile, content);
    if (checked != FileContent::settings)
        return checked;
    return PluginSettingsFile::parse(static_cast<const char*>(content.getData()), content.getSize(), pairs)
               ? FileContent::settings
               : FileContent::notSettings;
}

// A save writes a temporary sibling first ("<name>_temp<hex><extension>") and renames it; one
// killed midway leaves it behind. Those older than any save in progress are removed.
void removeStaleTemporaries(const juce::File& settingsFile)
{
    constexpr juce::int64 staleAfterMs = 10 * 60 * 1000;
    const auto pattern = settingsFile.getFileNameWithoutExtension() + "_temp*" + settingsFile.getFileExtension();
    const auto now = juce::Time::getCurrentTime();
    for (const auto& file : settingsFile.getParentDirectory().findChildFiles(juce::File::findFiles, false, pattern))
        if ((now - file.getLastModificationTime()).inMilliseconds() > staleAfterMs)
            file.deleteFile();
}
} // namespace

//==============================================================================
PluginGlobals::Storage::Storage(const juce::File& settingsFile, const juce::String& lockName)
    : noFile(settingsFile == juce::File())
{
    // A file the reader refuses unread (too large or nested far too deep for any settings file)
    // goes aside, kept for recovery, and the store starts as without a file.
    if (! noFile)
    {
        removeStaleTemporaries(settingsFile);
        juce::MemoryBlock content;
        if (readCheckedContent(settingsFile, content) == FileContent::refused)
            keepUnreadableFileAside(settingsFile);
        processLock = std::make_unique<PluginSettingsLock>(getLockFile(settingsFile, lockName));
    }
    file = std::make_unique<PluginSettingsFile>(settingsFile);
}

PluginGlobals::Storage::~Storage()
{
    close();
}

void PluginGlobals::Storage::close()
{
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    processLock.reset();
    file.reset();
}

bool PluginGlobals::Storage::enterProcessLock()
{
    const bool entered = processLock != nullptr && processLock->enter(lockTimedOut ? 0 : processLockTimeoutMs);
    lockTimedOut = ! entered;
    return entered;
}

juce::File PluginGlobals::Storage::getSettingsFile() const
{
    return file != nullptr ? file->getFile() : juce::File();
}

int PluginGlobals::Storage::rereadFile()
{
    if (noFile || file == nullptr)
        return READ_OK;

    const auto path = file->getFile();
    auto content = FileContent::unavailable;

    for (int attempt = 1; attempt <= readAttempts; ++attempt)
    {
        if (attempt > 1)
            juce::Thread::sleep(retryDelayMs);

        juce::StringPairArray pairs(false);
        content = path == juce::File() ? FileContent::missing : readSettingsFile(path, pairs);
        if (content == FileContent::missing)
        {
            const juce::ScopedLock lock(file->getLock());
            file->getAllProperties().clear();
            return READ_NO_FILE;
        }
        if (content == FileContent::refused)
            return READ_NOT_SETTINGS;
        if (content == FileContent::settings)
        {
            // The file as it is now replaces the old copy: keys that another process removed
            // or repaired must not come back from memory.
            const juce::ScopedLock lock(file->getLock());
            file->getAllProperties() = pairs;
            return READ_OK;
        }
    }

    return content == FileContent::notSettings ? READ_NOT_SETTINGS : READ_UNAVAILABLE;
}

//==============================================================================
PluginGlobals::PluginGlobals(Storage& storageToUse)
    : storage(&storageToUse)
{
}

juce::File PluginGlobals::getSettingsFile(const juce::String& displayName)
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile(displayName)
        .getChildFile(displayName + ".global.settings");
}

juce::String PluginGlobals::getLockName(const juce::String& displayName)
{
    return "Zarnit-settings-" + juce::File::createLegalFileName(displayName).replaceCharacter(' ', '-');
}

juce::File PluginGlobals::getLockFile(const juce::File& settingsFile, const juce::String& lockName)
{
    return settingsFile.getSiblingFile(juce::File::createLegalFileName(lockName) + ".lock");
}

std::unique_ptr<PluginGlobals::Storage> PluginGlobals::createProcessStorage()
{
    const auto path = isUnitTestMode() ? juce::File() : getSettingsFile(settingsDisplayName);
    return std::make_unique<Storage>(path, getLockName(settingsDisplayName));
}

PluginGlobals::Storage& PluginGlobals::getStorage()
{
    static const std::unique_ptr<Storage> processStorage = createProcessStorage();
    return *processStorage;
}

void PluginGlobals::loadFrom(const juce::PropertySet& properties)
{
    PluginUiScale::setScaleText(properties.getValue(scaleFactorKey, "100%"));
    readProperties(properties);
}

juce::StringPairArray PluginGlobals::snapshot()
{
    juce::PropertySet current;
    current.setValue(scaleFactorKey, PluginUiScale::getScaleText());
    writeProperties(current);
    return current.getAllProperties();
}

bool PluginGlobals::keepUnreadableFileAside(const juce::File& settingsFile)
{
    // Whatever another process or an older build left there may still be worth recovering:
    // it is kept under a new name rather than overwritten.
    auto kept = settingsFile.getSiblingFile(settingsFile.getFileName() + ".unreadable");
    if (kept.exists())
        kept = kept.getNonexistentSibling(false);
    return settingsFile.moveFileTo(kept);
}

bool PluginGlobals::mergeIntoFile(int readResult)
{
    auto& file = *storage->file;
    const auto current = snapshot();
    juce::StringPairArray merged { true };
    bool written = false;

    for (int i = 0; i < current.size(); ++i)
    {
        const auto& key = current.getAllKeys()[i];
        const auto& value = current.getAllValues()[i];

        const bool changed = differsFromSynced(storage->lastSynced, key, value);
        const bool present = file.containsKey(key);

        // A key this process did not touch belongs to whoever wrote it last.
        if (! changed && present)
            continue;

        if (! present || file.getValue(key) != value)
        {
            file.setValue(key, value);
            written = true;
        }
        merged.set(key, value);
    }

    if (written && ! storage->noFile)
    {
        const auto path = file.getFile();
        const bool kept = readResult != READ_NOT_SETTINGS || keepUnreadableFileAside(path);
        if (! kept || ! file.save(PluginInputScan::Limits {}.maxBytes))
            return false;
    }

    storage->lastSynced.addArray(merged);
    return true;
}

void PluginGlobals::synchronise(int mode)
{
    const std::lock_guard<std::recursive_mutex> lock(storage->mutex);
    if (storage->file == nullptr)
        return;

    const bool acquired = storage->noFile || storage->enterProcessLock();
    const auto leave = [&] {
        if (acquired && ! storage->noFile)
            storage->processLock->exit();
    };

    // Without the lock, only the very first (read-only) load may go on.
    if (! acquired && storage->loaded)
        return;

    const int result = storage->rereadFile();

    if (result == READ_UNAVAILABLE)
    {
        if (mode == SYNC_MERGE_AND_APPLY_ANY)
            loadFrom(*storage->file);
    }
    else
    {
        if (storage->loaded && acquired && ! mergeIntoFile(result))
        {
            leave();
            return;
        }

        if (mode != SYNC_MERGE || ! storage->loaded)
        {
            loadFrom(*storage->file);
            storage->lastSynced.clear();
            storage->lastSynced.addArray(snapshot());
            storage->loaded = true;
        }
    }

    leave();
}

void PluginGlobals::saveIfChanged()
{
    bool differs = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(storage->mutex);
        if (storage->loaded)
        {
            const auto current = snapshot();
            for (int i = 0; i < current.size() && ! differs; ++i)
                differs = differsFromSynced(storage->lastSynced, current.getAllKeys()[i], current.getAllValues()[i]);
        }
    }

    if (differs)
        synchronise(SYNC_MERGE);
}
