#include "zarnit_common/settings/PluginGlobals.h"

#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_common/settings/PluginInputScan.h"
#include "zarnit_common/settings/PluginUiScale.h"

namespace
{
constexpr const char* scaleFactorKey = "scaleFactor";
constexpr int readAttempts = 5;
constexpr int retryDelayMs = 20;

juce::PropertiesFile::Options settingsOptions(bool doNotSave)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = doNotSave;
    return options;
}

bool differsFromSynced(const juce::StringPairArray& synced, const juce::String& key, const juce::String& value)
{
    const auto index = synced.getAllKeys().indexOf(key, true);
    return index < 0 || synced.getAllValues()[index] != value;
}

void clearNeedsSaving(juce::PropertiesFile& file)
{
    const juce::ScopedLock lock(file.getLock());
    file.setNeedsToBeSaved(false);
}

// A settings file that JUCE's XML reader could not take safely (nested or sized far beyond
// anything written here) is no properties file as far as this store is concerned.
bool isSafeToParse(const juce::File& settingsFile)
{
    if (! settingsFile.existsAsFile())
        return true;
    PluginInputScan::Limits limits;
    if (settingsFile.getSize() > limits.maxBytes)
    {
        juce::Logger::writeToLog("Settings file " + settingsFile.getFullPathName() + " refused: larger than "
                                 + juce::String((juce::int64) limits.maxBytes) + " bytes");
        return false;
    }
    juce::MemoryBlock content;
    if (! settingsFile.loadFileAsData(content))
        return true;
    const auto scanned = PluginInputScan::checkXml(static_cast<const char*>(content.getData()), content.getSize(), limits);
    if (scanned.failed())
        juce::Logger::writeToLog("Settings file " + settingsFile.getFullPathName() + " refused: " + scanned.getErrorMessage());
    return scanned.wasOk();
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
    // Reading a refused file would take the process down; it goes aside, kept for recovery, and
    // the store starts as without a file.
    if (! noFile)
    {
        removeStaleTemporaries(settingsFile);
        if (! isSafeToParse(settingsFile))
            keepUnreadableFileAside(settingsFile);
    }
    file = std::make_unique<juce::PropertiesFile>(settingsFile, settingsOptions(noFile));
    processLock = std::make_unique<juce::InterProcessLock>(lockName);
}

PluginGlobals::Storage::~Storage()
{
    close();
}

void PluginGlobals::Storage::close()
{
    const std::lock_guard<std::recursive_mutex> lock(mutex);

    if (file != nullptr)
        clearNeedsSaving(*file);

    processLock.reset();
    file.reset();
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

    for (int attempt = 1; attempt <= readAttempts; ++attempt)
    {
        if (attempt > 1)
            juce::Thread::sleep(retryDelayMs);

        if (path == juce::File() || ! path.exists())
        {
            const juce::ScopedLock lock(file->getLock());
            file->getAllProperties().clear();
            return READ_NO_FILE;
        }

        if (! isSafeToParse(path))
            return READ_NOT_SETTINGS;

        juce::PropertiesFile onDisk(path, settingsOptions(true));
        if (path.existsAsFile() && onDisk.isValidFile())
        {
            // The file as it is now replaces the old copy: keys that another process removed
            // or repaired must not come back from memory.
            const juce::ScopedLock lock(file->getLock());
            file->getAllProperties() = onDisk.getAllProperties();
            return READ_OK;
        }
    }

    juce::FileInputStream probe(path);
    return path.existsAsFile() && probe.openedOk() ? READ_NOT_SETTINGS : READ_UNAVAILABLE;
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
        if (! kept || ! file.save())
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

    const bool acquired = storage->noFile || storage->processLock->enter(processLockTimeoutMs);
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
            clearNeedsSaving(*storage->file);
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

    clearNeedsSaving(*storage->file);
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
