/*
 * Holds the embedded factory documents and the current ones that arise from merging them with the
 * stored settings. The constructor takes only the embedded texts; loadFromSettings then runs each
 * settings key through readJsonSetting and derives the migration ID lists from the result. Edits
 * go through setList, which swaps in a new document object, and writeToSettings turns the
 * documents back into text. Nothing here locks the mutex, so callers of the member functions that
 * touch the documents must hold it.
 */
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"

#include "LoudnessResources.h"
#include "zarnit_common/settings/PluginInputScan.h"

#include <algorithm>
#include <cctype>

namespace
{
const juce::Identifier presetsKey { "presets" };
const juce::Identifier themesKey { "themes" };
const juce::Identifier shadersKey { "shaders" };
const juce::Identifier migrationKey { "paramsMigration" };
constexpr int jsonDecimalPlaces = 15;

juce::String embedded(const char* data, int size)
{
    return juce::String::fromUTF8(data, size);
}

// Runs while the constructor initialises its members, so factoryPresetsJson must stay declared
// before factoryDefaultPresetName. Yields an empty name when the text does not parse or lacks the
// member.
juce::String readFactoryDefaultPresetName(const juce::String& factoryPresets)
{
    juce::var document;
    if (juce::JSON::parse(factoryPresets, document).failed())
        return {};
    return document.getProperty("factoryDefaultPreset", juce::var()).toString();
}

// An empty (or blank) text is "nothing stored", not a broken document.
bool parseJson(const juce::String& text, juce::var& result)
{
    result = juce::var();
    if (text.trim().isEmpty())
        return true;
    // Outside text: bounded in nesting and numbers before JUCE's recursive parser sees it.
    if (const auto parsed = PluginInputScan::parseJson(text, result); parsed.failed())
    {
        juce::Logger::writeToLog("Settings: a stored preset list is not used: " + parsed.getErrorMessage());
        return false;
    }
    return true;
}

// JUCE counts arrays as objects too; JSON objects are the ones with members.
bool isJsonObject(const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

juce::var wrapInObject(const juce::Identifier& key, const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty(key, value);
    return juce::var(object);
}
} // namespace

LoudnessPresetLibrary::LoudnessPresetLibrary()
    : factoryPresetsJson(embedded(LoudnessResources::FactoryPresets_json, LoudnessResources::FactoryPresets_jsonSize)),
      factoryThemesJson(embedded(LoudnessResources::FactoryThemes_json, LoudnessResources::FactoryThemes_jsonSize)),
      shadersJson(embedded(LoudnessResources::ShaderCatalogue_json, LoudnessResources::ShaderCatalogue_jsonSize)),
      migrationJson(embedded(LoudnessResources::ParamsMigration_json, LoudnessResources::ParamsMigration_jsonSize)),
      factoryDefaultPresetName(readFactoryDefaultPresetName(factoryPresetsJson))
{
}

// A function-local static is constructed once even when several threads make the first call
// together.
LoudnessPresetLibrary& LoudnessPresetLibrary::getInstance()
{
    static LoudnessPresetLibrary library;
    return library;
}

void LoudnessPresetLibrary::loadFromSettings(const juce::PropertySet& settings)
{
    // With an empty default there is nothing to merge: the stored preset comes back as it is, or
    // void.
    defaultPreset = readJsonSetting(settings, "defaultPreset", {});
    presets = readJsonSetting(settings, presetsKey.toString(), factoryPresetsJson);
    themes = readJsonSetting(settings, themesKey.toString(), factoryThemesJson);
    shaders = readJsonSetting(settings, shadersKey.toString(), shadersJson);
    paramsMigration = readJsonSetting(settings, migrationKey.toString(), migrationJson);

    // The ID lists sit one level down, inside the object under the document's own key, and must be
    // read after paramsMigration is set.
    const auto lists = paramsMigration.getProperty(migrationKey, juce::var());
    readIdList(lists, "parametersInt", intMigrationIds);
    readIdList(lists, "parametersFloat", floatMigrationIds);
    readIdList(lists, "parametersBool", boolMigrationIds);
}

// The shaders are left out: they are loaded but not stored back. A void defaultPreset becomes
// empty text, which loads as void again.
void LoudnessPresetLibrary::writeToSettings(juce::PropertySet& settings) const
{
    writeJsonSetting(settings, "defaultPreset", defaultPreset);
    writeJsonSetting(settings, presetsKey.toString(), presets);
    writeJsonSetting(settings, themesKey.toString(), themes);
    writeJsonSetting(settings, migrationKey.toString(), paramsMigration);
}

// The document's other members are carried over by a shallow copy; only the member named key gets
// new content.
void LoudnessPresetLibrary::setList(juce::var& document, const juce::Identifier& key, const juce::var& list)
{
    // A fresh object, so that a reader's earlier copy of the document keeps its old list.
    auto* replacement = new juce::DynamicObject();
    if (auto* previous = document.getDynamicObject())
        for (const auto& member : previous->getProperties())
            replacement->setProperty(member.name, member.value);
    // Set after the copy loop, so that the new list wins over the old one. The document is
    // reassigned last because it may hold the only reference to previous.
    replacement->setProperty(key, list);
    document = juce::var(replacement);
}

void LoudnessPresetLibrary::setPresets(const juce::var& list)
{
    setList(presets, presetsKey, list);
}

void LoudnessPresetLibrary::setThemes(const juce::var& list)
{
    setList(themes, themesKey, list);
}

// The user's entries in that list are dropped with it. If the factory text does not parse, the
// current document stays.
void LoudnessPresetLibrary::restoreList(juce::var& document, const juce::String& factoryText, const juce::Identifier& key)
{
    juce::var factory;
    if (juce::JSON::parse(factoryText, factory).wasOk())
        setList(document, key, factory.getProperty(key, juce::var()));
}

void LoudnessPresetLibrary::restoreFactoryPresets()
{
    restoreList(presets, factoryPresetsJson, presetsKey);
}

void LoudnessPresetLibrary::restoreFactoryThemes()
{
    restoreList(themes, factoryThemesJson, themesKey);
}

juce::var LoudnessPresetLibrary::readJsonSetting(const juce::PropertySet& settings, const juce::String& key,
                                                 const juce::String& defaultText)
{
    const juce::Identifier member { key };
    juce::var stored;
    const bool storedBad = ! parseJson(settings.getValue(key), stored);

    // Without a usable default, here or after the next parse, the stored value goes out unmerged,
    // or void if it was broken.
    if (defaultText.isEmpty())
        return storedBad ? juce::var() : stored;

    juce::var def;
    if (! parseJson(defaultText, def))
        return storedBad ? juce::var() : stored;

    if (storedBad)
        return def;

    if (! isJsonObject(def))
        return def;

    // A bare stored list (or a stored document lacking the key) is taken as the key's content.
    const auto defEntry = def.getProperty(member, juce::var());
    // A stored [x] becomes {"presets": [x]}. A stored object without the key is wrapped too, but
    // for a list default it then holds an object where a list is needed, so the default is
    // returned below.
    const bool storedLacksKey = isJsonObject(stored) && ! stored.getDynamicObject()->hasProperty(member);
    if ((defEntry.isArray() && stored.isArray())
        || ((isJsonObject(defEntry) || defEntry.isArray()) && storedLacksKey))
        stored = wrapInObject(member, stored);

    // Nothing stored also ends here: the void var is no object, so a first start gets the factory
    // document.
    if (! isJsonObject(stored))
        return def;

    const auto* defList = defEntry.getArray();
    const auto* storedList = stored.getProperty(member, juce::var()).getArray();
    // Only lists are merged. When the default holds an object under its key, as {"shaders": {...}}
    // does, it is returned whatever was stored.
    if (defList == nullptr || storedList == nullptr)
        return def;

    // Empty names are not collected, so a user entry without a name does not count as a clash.
    juce::StringArray factoryNames;
    for (const auto& entry : *defList)
        if (const auto name = entry.getProperty("name", juce::var()).toString(); name.isNotEmpty())
            factoryNames.add(name);

    // With factory A and B and stored user entries A and C, the result is A, B, C. A stored entry
    // not marked "user" is dropped, so old factory entries do not outlive a change of the factory
    // list. Names compare case-sensitively, and two user entries of the same name both stay.
    juce::Array<juce::var> merged(*defList);
    for (const auto& entry : *storedList)
        if (static_cast<bool>(entry.getProperty("user", false))
            && ! factoryNames.contains(entry.getProperty("name", juce::var()).toString()))
            merged.add(entry);

    // The object was parsed in this call, so editing it in place reaches no one else. Its other
    // members survive; those of the default document are not added.
    stored.getDynamicObject()->setProperty(member, merged);
    return stored;
}

void LoudnessPresetLibrary::writeJsonSetting(juce::PropertySet& settings, const juce::String& key, const juce::var& value)
{
    settings.setValue(key, value.isVoid() ? juce::String() : juce::JSON::toString(value, false, jsonDecimalPlaces));
}

void LoudnessPresetLibrary::readIdList(const juce::var& migration, const juce::String& listName, juce::StringArray& ids)
{
    // Cleared first, so that a reload does not append to the earlier IDs and a missing list leaves
    // none.
    ids.clear();
    if (const auto* list = migration.getProperty(juce::Identifier(listName), juce::var()).getArray())
        for (const auto& id : *list)
            ids.add(id.toString());
}

// Reads an optional sign and the digits after it; what follows them is ignored, so "+3x" means 3.
// "-0" counts as 0, other negative numbers are refused.
bool LoudnessPresetLibrary::resolveListIndex(const juce::StringArray& ids, juce::String& text)
{
    const auto digits = text.toStdString();
    std::size_t position = (! digits.empty() && (digits[0] == '-' || digits[0] == '+')) ? 1 : 0;
    const bool negative = position == 1 && digits[0] == '-';
    const auto firstDigit = position;

    // Capped at ids.size() after each digit, so a long run of digits cannot overflow. With 12 IDs,
    // "120" goes 1, 12, 12 and is refused as out of range; a capped index cannot drop back into
    // range.
    long long index = 0;
    for (; position < digits.size() && std::isdigit(static_cast<unsigned char>(digits[position])); ++position)
        index = std::min<long long>(index * 10 + (digits[position] - '0'), ids.size());

    if (position == firstDigit || (negative && index != 0) || index >= ids.size())
        return false;

    text = ids[static_cast<int>(index)];
    return true;
}
