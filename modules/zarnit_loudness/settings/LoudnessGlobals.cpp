/*
 * Moves the settings record, the preset library and the range preset lists between memory and a
 * property set. Two tables pair each property name with a member of the record, so one visitor
 * serves all three member types. Loading and saving lock the record, the library and the range
 * lists one after another rather than nested. An edit that must reach the file changes its data
 * under the lock, releases it and only then synchronises. The range lists are loaded here but not
 * written back.
 */
#include "zarnit_loudness/settings/LoudnessGlobals.h"

#include "LoudnessResources.h"
#include "zarnit_common/settings/PluginInputScan.h"
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <variant>

namespace
{
using Values = LoudnessSettingsValues;
using Field = std::variant<int Values::*, bool Values::*, juce::String Values::*>;

// One stored property. The type of the member pointer decides how the text is read, so a further
// member type needs both an alternative in Field and a branch in readSettings.
struct SettingsKey
{
    const char* name;
    Field field;
    // For int keys: the values the key may take; none listed, any int.
    std::initializer_list<int> allowed = {};
};

// The product's keys in the order they are written.
const SettingsKey settingsKeys[] = {
    { "renderBPP", &Values::renderBPP, { 8, 16, 32 } },
    { "velocitySensitiveKnobs", &Values::velocitySensitiveKnobs },
    { "resetOnPresetLoad", &Values::resetOnPresetLoad },
    { "loadPresetVisuals", &Values::loadPresetVisuals },
    { "loadPresetRanges", &Values::loadPresetRanges },
    { "scaleFactorAxis", &Values::scaleFactorAxis },
    { "meterFilename", &Values::meterFilename },
    { "panelFilename", &Values::panelFilename },
    { "sliderFilename", &Values::sliderFilename },
    { "backgroundFilename", &Values::backgroundFilename },
    { "meterExternal", &Values::meterExternal },
    { "panelExternal", &Values::panelExternal },
    { "sliderExternal", &Values::sliderExternal },
    { "backgroundExternal", &Values::backgroundExternal },
    { "exportDirectory", &Values::exportDirectory },
    { "exportPattern", &Values::exportPattern },
};

// Keys taken from the file when someone put them there, never written: a default that a later
// release changes must not stay frozen in every user's file.
const SettingsKey readOnlySettingsKeys[] = {
    { "updateFeedAddress", &Values::updateFeedAddress },
    { "makerHomePage", &Values::makerHomePage },
    { "makerDocumentationPage", &Values::makerDocumentationPage },
};

// Indexed by RangePresetKind. The last two kinds share the key "spl" and therefore load the same
// stored list.
const char* const rangeListKeys[LoudnessGlobals::RANGE_PRESET_KIND_COUNT] = { "source", "target", "visual", "spl", "spl" };

// The user's music folder, or an empty string when the platform reports none.
juce::String defaultExportDirectory()
{
    const auto music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    return music == juce::File() ? juce::String() : music.getFullPathName();
}

// The embedded document of one list: an object whose only member is that list.
juce::String embeddedRangeList(const juce::var& allLists, const char* key)
{
    auto* document = new juce::DynamicObject();
    // A key the resource lacks gives an empty array, so the document still has its one member.
    document->setProperty(key, allLists.getProperty(key, juce::Array<juce::var>()));
    // The var made from the pointer owns the object by reference count. Up to 15 decimal places
    // keep fractional range values precise.
    return juce::JSON::toString(juce::var(document), false, 15);
}

// A stored int: decimal digits within int's range and, where the key lists them, one of its
// values; anything else (text, a number past int's range) gives the default.
int readInt(const juce::PropertySet& properties, const SettingsKey& key, int fallback)
{
    const auto text = properties.getValue(key.name).trim();
    const auto digits = text.startsWithChar('-') ? text.substring(1) : text;
    // Ten digits are the length of 2147483647, so the 64-bit conversion below cannot overflow. A
    // lone "-" leaves no digits and is refused, as is "+5".
    if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly("0123456789"))
        return fallback;
    const auto value = text.getLargeIntValue();
    // Ten digits can still be too large: 3000000000 passes the digit check and falls back here.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return fallback;
    // For example, a stored renderBPP of 24 is a proper int but not in 8, 16, 32, so the default 8
    // is used.
    if (key.allowed.size() > 0 && std::find(key.allowed.begin(), key.allowed.end(), (int) value) == key.allowed.end())
        return fallback;
    return (int) value;
}

// A stored bool as the file writes it ("1"/"0") or spelled out; anything else gives the default.
bool readBool(const juce::PropertySet& properties, const SettingsKey& key, bool fallback)
{
    const auto text = properties.getValue(key.name).trim();
    if (text == "1" || text.equalsIgnoreCase("true"))
        return true;
    if (text == "0" || text.equalsIgnoreCase("false"))
        return false;
    return fallback;
}

// Must pass before a kind is used as an index into rangeLists or rangeListKeys.
bool validKind(int kind)
{
    return kind >= 0 && kind < LoudnessGlobals::RANGE_PRESET_KIND_COUNT;
}

// Shared body of the three resolvers, which differ only in the list they name by member pointer.
// It locks the library itself, so the caller must not hold that mutex already.
bool resolveWith(juce::StringArray LoudnessPresetLibrary::*ids, juce::String& text)
{
    auto& library = LoudnessPresetLibrary::getInstance();
    const std::lock_guard<std::mutex> lock(library.mutex);
    return LoudnessPresetLibrary::resolveListIndex(library.*ids, text);
}
} // namespace

// Parses the embedded resource once and cuts it into one text per kind, shaped like a stored list,
// so that readProperties can use it wherever the property set has none.
LoudnessGlobals::LoudnessGlobals(PluginGlobals::Storage& storageToUse)
    : PluginGlobals(storageToUse)
{
    const auto allLists = juce::JSON::parse(
        juce::String::fromUTF8(LoudnessResources::RangePresets_json, LoudnessResources::RangePresets_jsonSize));
    for (int kind = 0; kind < RANGE_PRESET_KIND_COUNT; ++kind)
        rangeLists[static_cast<std::size_t>(kind)].embeddedText = embeddedRangeList(allLists, rangeListKeys[kind]);
}

// Overwrites each member named in the tables, stored or not: a key missing from the properties
// puts its default back instead of keeping the current value.
void LoudnessGlobals::readSettings(const juce::PropertySet& properties)
{
    Values defaults;
    defaults.exportDirectory = defaultExportDirectory();
    // A first start (no file yet, no preset switch stored) resets before presets; anyone who
    // has used the product before keeps the behaviour they had without the switch.
    defaults.resetOnPresetLoad = ! storage->getSettingsFile().existsAsFile()
                                 && ! properties.containsKey("loadPresetVisuals")
                                 && ! properties.containsKey("loadPresetRanges");

    auto& record = LoudnessGlobalSettings::getInstance();
    const std::lock_guard<std::mutex> lock(record.mutex);
    const auto read = [&](const SettingsKey& key) {
        std::visit(
            [&](auto member) {
                using Type = std::remove_reference_t<decltype(record.values.*member)>;
                // The branch is chosen at compile time because the others would not compile: a
                // juce::String cannot be assigned to an int member.
                if constexpr (std::is_same_v<Type, int>)
                    record.values.*member = readInt(properties, key, defaults.*member);
                else if constexpr (std::is_same_v<Type, bool>)
                    record.values.*member = readBool(properties, key, defaults.*member);
                else
                    record.values.*member = properties.getValue(key.name, defaults.*member);
            },
            key.field);
    };
    for (const auto& key : settingsKeys)
        read(key);
    for (const auto& key : readOnlySettingsKeys)
        read(key);
}

// The values pass through juce::var, which turns a bool into "1" or "0", the form readBool
// accepts.
void LoudnessGlobals::writeSettings(juce::PropertySet& properties)
{
    auto& record = LoudnessGlobalSettings::getInstance();
    const std::lock_guard<std::mutex> lock(record.mutex);
    for (const auto& key : settingsKeys)
        std::visit([&](auto member) { properties.setValue(key.name, record.values.*member); }, key.field);
}

void LoudnessGlobals::readProperties(const juce::PropertySet& properties)
{
    readSettings(properties);

    {
        // The inner block ends the library's lock before the range lists are locked.
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock(library.mutex);
        library.loadFromSettings(properties);
    }

    const std::lock_guard<std::mutex> lock(rangeListsMutex);
    for (int kind = 0; kind < RANGE_PRESET_KIND_COUNT; ++kind)
    {
        auto& list = rangeLists[static_cast<std::size_t>(kind)];
        // An absent key is read as the embedded text, so removing a stored list brings the
        // built-in one back. Parsing into a local keeps a failure from touching the list in use.
        juce::var parsed;
        // A stored list that does not parse leaves the previous one in use.
        if (PluginInputScan::parseJson(properties.getValue(rangeListKeys[kind], list.embeddedText), parsed).wasOk())
            list.parsed = parsed;
    }
}

void LoudnessGlobals::writeProperties(juce::PropertySet& properties)
{
    writeSettings(properties);

    // The record's mutex was released when writeSettings returned, so the two locks never overlap.
    auto& library = LoudnessPresetLibrary::getInstance();
    const std::lock_guard<std::mutex> lock(library.mutex);
    library.writeToSettings(properties);
}

void LoudnessGlobals::changeSettings(const std::function<void(LoudnessSettingsValues&)>& edit)
{
    {
        auto& record = LoudnessGlobalSettings::getInstance();
        const std::lock_guard<std::mutex> lock(record.mutex);
        // The callback runs with the record locked. It must not call anything that locks it again,
        // such as LoudnessGlobalSettings::get or setExportPattern.
        edit(record.values);
    }
    // Only after the block above has released the mutex, because synchronising takes it again and
    // a std::mutex cannot be locked twice by one thread.
    synchronise(SYNC_MERGE);
}

void LoudnessGlobals::setExportPattern(const juce::String& pattern)
{
    auto& record = LoudnessGlobalSettings::getInstance();
    const std::lock_guard<std::mutex> lock(record.mutex);
    record.values.exportPattern = pattern;
}

void LoudnessGlobals::setDefaultPreset(const juce::var& preset)
{
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock(library.mutex);
        library.defaultPreset = preset;
    }
    synchronise(SYNC_MERGE);
}

void LoudnessGlobals::clearDefaultPreset()
{
    // A void var stands for no default preset, so clearing takes the same path, synchronisation
    // included.
    setDefaultPreset(juce::var());
}

const juce::Array<juce::var>* LoudnessGlobals::findRangeList(int kind) const
{
    if (! validKind(kind))
        return nullptr;
    const auto& parsed = rangeLists[static_cast<std::size_t>(kind)].parsed;
    // The returned var is a temporary, but it shares the reference-counted array held by parsed,
    // so the pointer stays good until readProperties replaces the list. A void document or a
    // member that is no array gives null.
    return parsed.getProperty(juce::Identifier(rangeListKeys[kind]), juce::var()).getArray();
}

juce::var LoudnessGlobals::getListEntry(int kind, int index)
{
    const std::lock_guard<std::mutex> lock(rangeListsMutex);
    const auto* list = findRangeList(kind);
    if (list == nullptr || index < 0 || index >= list->size())
        return {};
    // A plain var copy would share nested objects with the list; the deep copy lets the caller use
    // and change the entry after the lock is gone.
    return list->getReference(index).clone();
}

int LoudnessGlobals::getListSize(int kind)
{
    const std::lock_guard<std::mutex> lock(rangeListsMutex);
    const auto* list = findRangeList(kind);
    return list != nullptr ? list->size() : 0;
}

// Changes the library in memory without synchronising, as do the three methods below;
// writeProperties carries the result to the property set.
void LoudnessGlobals::setPresets(const juce::var& list)
{
    LoudnessPresetLibrary::getInstance().setPresets(list);
}

void LoudnessGlobals::setThemes(const juce::var& list)
{
    LoudnessPresetLibrary::getInstance().setThemes(list);
}

void LoudnessGlobals::resetPresetsToFactory()
{
    LoudnessPresetLibrary::getInstance().restoreFactoryPresets();
}

void LoudnessGlobals::resetThemesToFactory()
{
    LoudnessPresetLibrary::getInstance().restoreFactoryThemes();
}

// The names give only an order: the first list holds int IDs, the second float IDs, the third bool
// IDs.
bool LoudnessGlobals::resolveFirstListIndex(juce::String& text)
{
    return resolveWith(&LoudnessPresetLibrary::intMigrationIds, text);
}

bool LoudnessGlobals::resolveSecondListIndex(juce::String& text)
{
    return resolveWith(&LoudnessPresetLibrary::floatMigrationIds, text);
}

bool LoudnessGlobals::resolveThirdListIndex(juce::String& text)
{
    return resolveWith(&LoudnessPresetLibrary::boolMigrationIds, text);
}
