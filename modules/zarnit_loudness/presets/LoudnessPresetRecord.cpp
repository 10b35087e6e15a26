/*
 * Reads fields of preset and theme records held as JSON vars, and rewrites old records in the
 * current form. The getters accept any var and answer a missing or mistyped field with an empty
 * text, a null pointer or a default. The read functions convert loosely typed values and return
 * nothing where no sensible value exists. upgradeToCurrentVersion combines them: it copies the
 * record, resolves each parameter key, converts the value through convertForKind and marks the
 * copy as version 2.
 */
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"

#include "zarnit_common/params/PluginParams.h"
#include "zarnit_loudness/presets/LoudnessPresetRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace
{
const juce::Identifier nameKey { "name" };
const juce::Identifier themeNameHintKey { "themeNameHint" };
const juce::Identifier optionsKey { "options" };
const juce::Identifier versionKey { "version" };

// Numbers a record may carry, as double; texts convert as JUCE reads them ("12.5", "abc" = 0).
std::optional<double> readNumber (const juce::var& value)
{
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<double> (value);
    if (value.isString())
        return value.toString().getDoubleValue();
    // Void, arrays and objects carry no number.
    return std::nullopt;
}
} // namespace

bool LoudnessPresetRecord::isRecord (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

namespace
{
juce::String getText (const juce::var& record, const juce::Identifier& key)
{
    if (auto* object = record.getDynamicObject())
        if (const auto* text = object->getProperties().getVarPointer (key))
            return text->toString();
    return {};
}
} // namespace

juce::String LoudnessPresetRecord::getName (const juce::var& record)
{
    return getText (record, nameKey);
}

juce::String LoudnessPresetRecord::getThemeNameHint (const juce::var& record)
{
    return getText (record, themeNameHintKey);
}

// Any kind other than int and float gets the bool map.
const char* LoudnessPresetRecord::getParameterMapKey (int kind)
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_INT: return "parametersInt";
        case PLUGIN_PARAM_KIND_FLOAT: return "parametersFloat";
        default: return "parametersBool";
    }
}

// The record still owns the map, so the pointer lasts only while a var holds it, and changes made
// through it show in every var that shares the object.
juce::DynamicObject* LoudnessPresetRecord::getParameterMap (const juce::var& record, int kind)
{
    if (auto* object = record.getDynamicObject())
        if (const auto* map = object->getProperties().getVarPointer (getParameterMapKey (kind)))
            return map->getDynamicObject();
    return nullptr;
}

// Ordered by text, not by number: "10" comes before "9". The fixed order makes the upgrade
// independent of the order of keys in the file.
juce::Array<juce::Identifier> LoudnessPresetRecord::getSortedKeys (juce::DynamicObject& map)
{
    juce::Array<juce::Identifier> keys;
    for (const auto& member : map.getProperties())
        keys.add (member.name);

    std::sort (keys.begin(), keys.end(), [] (const juce::Identifier& a, const juce::Identifier& b)
               { return a.toString().compare (b.toString()) < 0; });
    return keys;
}

// A record without options, or whose version is no number, counts as version 1. A version stored
// as the text "2" reads as 2.
int LoudnessPresetRecord::getVersion (const juce::var& record)
{
    if (auto* options = record.getProperty (optionsKey, juce::var()).getDynamicObject())
        if (const auto* version = options->getProperties().getVarPointer (versionKey))
            return readInt (*version).value_or (1);
    return 1;
}

bool LoudnessPresetRecord::getOption (const juce::var& record, const char* option)
{
    if (auto* options = record.getProperty (optionsKey, juce::var()).getDynamicObject())
        if (const auto* value = options->getProperties().getVarPointer (option))
            return readBool (*value).value_or (false);
    return false;
}

// Cuts off towards zero: 3.9 gives 3, -3.9 gives -3 and the text "12.5" gives 12.
std::optional<int32_t> LoudnessPresetRecord::readInt (const juce::var& value)
{
    if (value.isInt())
        return static_cast<int32_t> (static_cast<int> (value));

    const auto number = readNumber (value);
    if (! number || std::isnan (*number))
        return std::nullopt;

    // Limited before the conversion: a double outside int's range has no int value.
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    // 3e9 ends as 2147483647, and so does infinity; only NaN was turned away above.
    return static_cast<int32_t> (std::clamp (std::trunc (*number), lowest, highest));
}

std::optional<float> LoudnessPresetRecord::readFloat (const juce::var& value)
{
    const auto number = readNumber (value);
    // Infinity is refused here, unlike in readInt, while a finite 1e300 becomes the largest float.
    if (! number || ! std::isfinite (*number))
        return std::nullopt;

    constexpr double highest = std::numeric_limits<float>::max();
    return static_cast<float> (std::clamp (*number, -highest, highest));
}

std::optional<bool> LoudnessPresetRecord::readBool (const juce::var& value)
{
    // Left to JUCE's own text rule, which knows "true" and "yes"; readNumber would turn both into
    // 0 and so into false. A text therefore always gives a value.
    if (value.isString())
        return static_cast<bool> (value);

    const auto number = readNumber (value);
    if (! number || std::isnan (*number))
        return std::nullopt;
    return *number != 0.0;
}

// Void means that the value does not fit the kind; the upgrade leaves such entries out.
juce::var LoudnessPresetRecord::convertForKind (const juce::var& value, int kind)
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_INT:
            if (const auto v = readInt (value))
                return static_cast<int> (*v);
            break;
        case PLUGIN_PARAM_KIND_FLOAT:
            // Narrowed to float and stored as double, so 0.1 becomes about 0.1000000015.
            if (const auto v = readFloat (value))
                return static_cast<double> (*v);
            break;
        default:
            if (const auto v = readBool (value))
                return *v;
            break;
    }
    return {};
}

// Does not look at the record's version, so the caller decides whether an upgrade is due.
juce::var LoudnessPresetRecord::upgradeToCurrentVersion (const juce::var& record)
{
    if (! isRecord (record))
        return record;

    // A deep copy: the maps written to below are not shared with the caller's record.
    auto upgraded = record.clone();
    // Counts through the kinds, which relies on int, float and bool having consecutive values in
    // that order.
    for (int kind = PLUGIN_PARAM_KIND_INT; kind <= PLUGIN_PARAM_KIND_BOOL; ++kind)
    {
        auto* map = getParameterMap (upgraded, kind);
        if (map == nullptr)
            continue;

        // Collected first, then written: the map must not change while its keys are walked.
        std::map<juce::String, juce::var> current;
        for (const auto& key : getSortedKeys (*map))
        {
            const int index = resolvePresetParameterKey (key.toString(), 1, kind);
            if (index < 0)
                continue;
            // When two keys resolve to the same ID, the one later in sorted order wins.
            if (auto converted = convertForKind (map->getProperty (key), kind); ! converted.isVoid())
                current[juce::String::fromUTF8 (getPresetParameterId (kind, index))] = converted;
        }

        // Adds or overwrites the current IDs. Entries under old keys stay in the map beside them,
        // as do keys that did not resolve.
        for (const auto& [id, value] : current)
            map->setProperty (id, value);
    }

    auto* object = upgraded.getDynamicObject();
    // Options of any other type are replaced by an empty object, since the version needs a place;
    // existing options keep their other members.
    if (object->getProperty (optionsKey).getDynamicObject() == nullptr)
        object->setProperty (optionsKey, juce::var (new juce::DynamicObject()));
    object->getProperty (optionsKey).getDynamicObject()->setProperty (versionKey, 2);
    return upgraded;
}
