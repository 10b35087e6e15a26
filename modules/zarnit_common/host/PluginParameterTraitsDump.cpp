/*
 * Builds a JSON description of the float, int and bool parameter slots in memory, then hands the
 * whole text to one file write. The three kinds share writeKind, which gets a function that fills
 * one entry and a member pointer that tells whether the processor has a slot. Each entry function
 * starts with writeEntryStart and goes on to the host parameter only when that returns true. The
 * JSON writer only appends, so the order of calls is the order of keys in the file, and a count
 * that stands before its array has to be known before the array is written.
 */
#include "zarnit_common/host/PluginParameterTraitsDump.h"

#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/params/PluginJsonWriter.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_common/platform/PluginOutputFile.h"

#include <cmath>

namespace
{
constexpr const char* productName = "Zarnit Corvalen";
// Serves both as the pluginShortName value and as the start of the default file name, so changing
// it renames the output file too.
constexpr const char* productIdentity = "ZarnitCorvalen";

// The text matches the JUCE enumerator's spelling. The switch has no default; a category value
// outside the listed ones drops through to "unknown".
const char* getCategoryName (juce::AudioProcessorParameter::Category category)
{
    using C = juce::AudioProcessorParameter::Category;
    switch (category)
    {
        case C::genericParameter: return "genericParameter";
        case C::inputGain: return "inputGain";
        case C::outputGain: return "outputGain";
        case C::inputMeter: return "inputMeter";
        case C::outputMeter: return "outputMeter";
        case C::compressorLimiterGainReductionMeter: return "compressorLimiterGainReductionMeter";
        case C::expanderGateGainReductionMeter: return "expanderGateGainReductionMeter";
        case C::analysisMeter: return "analysisMeter";
        case C::otherMeter: return "otherMeter";
    }
    return "unknown";
}

// The five keys every entry starts with; returns whether the entry continues.
template <typename Value>
bool writeEntryStart (PluginJsonWriter& json, const PluginParams& store, int kind, int index, bool supported, Value cachedValue)
{
    // These five values need no host parameter: they come from the arguments and the store. That
    // is why they can be written before the support check, for slots the processor does not
    // publish as well.
    json.key ("index");
    json.value (index);
    json.key ("supported");
    json.value (supported);
    json.key ("latency");
    json.value (store.isLatencyParameter (kind, index));
    json.key ("latencyDeferred");
    json.value (store.isLatencyDeferredParameter (kind, index));
    json.key ("cachedValue");
    json.value (cachedValue);
    // On false the caller must return without touching the host parameter. writeKind still closes
    // the object, so an unpublished slot ends up as a complete object with just these five keys.
    return supported;
}

void writeTexts (PluginJsonWriter& json, const char* id, const char* name, const char* label, const char* description)
{
    json.key ("id");
    json.value (id);
    json.key ("name");
    json.value (name);
    // A null label leaves the key out altogether instead of writing an empty text. Int entries use
    // this, as they pass nullptr.
    if (label != nullptr)
    {
        json.key ("label");
        json.value (label);
    }
    json.key ("description");
    json.value (description);
}

// The JUCE parameter classes hide these behind the base class.
float normalisedDefault (const juce::AudioProcessorParameter& parameter) { return parameter.getDefaultValue(); }
// C++ checks access against the static type, so taking the parameter as its base class makes the
// call legal, while virtual dispatch still reaches the derived class's own function.
float normalisedValue (const juce::AudioProcessorParameter& parameter) { return parameter.getValue(); }

void writeFlags (PluginJsonWriter& json, const juce::AudioProcessorParameter& parameter)
{
    json.key ("parameterAutomatable");
    json.value (parameter.isAutomatable());
    json.key ("parameterMeta");
    json.value (parameter.isMetaParameter());
}

void writeFloatEntry (PluginJsonWriter& json, const PluginAudioProcessor& processor, const PluginParams& store, int index)
{
    // Read once and used twice: as the cached value and as an argument when the default is looked
    // up.
    const float cached = store.getFloat (index);
    // The writer's float overload is deleted, so every float in this entry is widened by hand. The
    // text then shows the double: 0.1f appears as 0.100000001490116.
    if (! writeEntryStart (json, store, PLUGIN_PARAM_KIND_FLOAT, index, processor.hasFloatParameter (index), (double) cached))
        return;

    const auto& parameter = processor.getFloatParameter (index);
    // The five range numbers below are all read through this one reference, so they describe one
    // and the same range object.
    const auto& range = parameter.getNormalisableRange();
    writeTexts (json, getFloatParameterId (index), getFloatParameterName (index), getFloatParameterLabel (index),
                getFloatParameterDescription (index));
    json.key ("defaultValue");
    json.value ((double) processor.getFloatParameterDefault (index, cached));
    json.key ("currentValue");
    json.value ((double) parameter.get());
    json.key ("parameterMin");
    json.value ((double) range.start);
    json.key ("parameterMax");
    json.value ((double) range.end);
    json.key ("parameterInterval");
    json.value ((double) range.interval);
    json.key ("parameterSkew");
    json.value ((double) range.skew);
    json.key ("parameterSymmetricSkew");
    json.value (range.symmetricSkew);
    writeFlags (json, parameter);
    const auto category = parameter.getCategory();
    json.key ("parameterCategory");
    // The number stands beside the name so that categories which getCategoryName can only call
    // "unknown" remain distinguishable in the file.
    json.value ((int64_t) category);
    json.key ("parameterCategoryName");
    json.value (getCategoryName (category));
    json.key ("parameterMeterCategory");
    json.value (PluginAudioParameterState::isMeterCategory (category));
}

void writeIntEntry (PluginJsonWriter& json, const PluginAudioProcessor& processor, const PluginParams& store, int index)
{
    // The cast selects the writer's int64_t overload through the template's Value type.
    if (! writeEntryStart (json, store, PLUGIN_PARAM_KIND_INT, index, processor.hasIntParameter (index), (int64_t) store.getInt (index)))
        return;

    const auto& parameter = processor.getIntParameter (index);
    const auto& range = parameter.getNormalisableRange();
    writeTexts (json, getIntParameterId (index), getIntParameterName (index), nullptr, getIntParameterDescription (index));
    json.key ("defaultValue");
    // JUCE keeps a default as a normalised 0 to 1 number, so it is mapped back through the range.
    // Rounding absorbs float error on the way: a result of 2.9999998 is written as 3, where a
    // plain cast would give 2.
    json.value ((int64_t) std::lround (range.convertFrom0to1 (normalisedDefault (parameter))));
    json.key ("currentValue");
    json.value ((int64_t) parameter.get());
    const int minimum = (int) range.start;
    json.key ("parameterMin");
    json.value (minimum);
    json.key ("parameterMax");
    // Keeps the written maximum from falling below the minimum: a start of 1 with an end of 0 is
    // written as 1 and 1.
    json.value (std::max (minimum, (int) range.end));
    writeFlags (json, parameter);
}

void writeBoolEntry (PluginJsonWriter& json, const PluginAudioProcessor& processor, const PluginParams& store, int index)
{
    if (! writeEntryStart (json, store, PLUGIN_PARAM_KIND_BOOL, index, processor.hasBoolParameter (index), store.getBool (index)))
        return;

    const auto& parameter = processor.getBoolParameter (index);
    writeTexts (json, getBoolParameterId (index), getBoolParameterName (index), getBoolParameterLabel (index),
                getBoolParameterDescription (index));
    json.key ("defaultValue");
    // JUCE holds a switch as a normalised float too, so the default is compared with the midpoint
    // to get a JSON bool: 1 gives true, 0 gives false.
    json.value (normalisedDefault (parameter) > 0.5f);
    json.key ("currentValue");
    json.value (normalisedValue (parameter) >= 0.5f);
    writeFlags (json, parameter);
}

using EntryWriter = void (*) (PluginJsonWriter&, const PluginAudioProcessor&, const PluginParams&, int);

// "<kind>EnumCount", "<kind>SupportedCount" and "<kind>Params".
void writeKind (PluginJsonWriter& json, const char* kind, int count, EntryWriter writeEntry, const PluginAudioProcessor& processor,
                const PluginParams& store, bool (PluginAudioParameterState::*has) (int) const noexcept)
{
    // Counted in a pass of its own because the supported count precedes the array. With three
    // slots of which 0 and 2 are published, the counts read 3 and 2, and the array still holds
    // three objects.
    int supported = 0;
    for (int index = 0; index < count; ++index)
        supported += (processor.*has) (index) ? 1 : 0;

    json.key (std::string (kind) + "EnumCount");
    json.value (count);
    json.key (std::string (kind) + "SupportedCount");
    json.value (supported);
    json.key (std::string (kind) + "Params");
    json.beginArray();
    // No index is skipped, so an entry's position in the array equals its "index" value.
    for (int index = 0; index < count; ++index)
    {
        json.beginObject();
        writeEntry (json, processor, store, index);
        json.endObject();
    }
    json.endArray();
}

// Writes the bytes next to the target and replaces it only once they are all on disk; only a
// regular file is ever replaced.
bool writeWholeFile (const juce::File& file, const std::string& bytes)
{
    return PluginOutputFile::replaceWithData (file, bytes.data(), bytes.size()).wasOk();
}
} // namespace

bool parameterTraitsDump (const PluginAudioProcessor& processor, const PluginParams& store, const juce::String& path)
{
    // getChildFile returns an absolute path as it is and resolves a relative one against the
    // working directory, so one call serves both.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (
        path.isEmpty() ? juce::String (productIdentity) + "-param-traits.json" : path);

    const auto folder = file.getParentDirectory();
    // The tests run left to right, so createDirectory is called only for a named folder that does
    // not exist yet. Doing this before the JSON is built lets a bad path fail early.
    if (folder.getFullPathName().isNotEmpty() && ! folder.isDirectory() && folder.createDirectory().failed())
    {
        juce::Logger::writeToLog ("Failed to create parameter trait output directory: " + folder.getFullPathName());
        return false;
    }

    PluginJsonWriter json;
    json.beginObject();
    json.key ("version");
    json.value (1);
    json.key ("pluginName");
    json.value (productName);
    json.key ("pluginShortName");
    json.value (productIdentity);
    json.key ("generatedAtUtc");
    json.value (juce::Time::getCurrentTime().toISO8601 (true).toStdString());
    // Count, entry function and member pointer must belong to the same kind: nothing ties them
    // together, and a mismatched set would still compile.
    writeKind (json, "float", PluginParameterState::floatCount, writeFloatEntry, processor, store, &PluginAudioParameterState::hasFloatParameter);
    writeKind (json, "int", PluginParameterState::intCount, writeIntEntry, processor, store, &PluginAudioParameterState::hasIntParameter);
    writeKind (json, "bool", PluginParameterState::boolCount, writeBoolEntry, processor, store, &PluginAudioParameterState::hasBoolParameter);
    json.endObject();

    // The writer's text is a single line without an ending; the CR LF is added here and is part of
    // the bytes written.
    if (! writeWholeFile (file, json.getText() + "\r\n"))
    {
        juce::Logger::writeToLog ("Failed to write parameter traits to file: " + file.getFullPathName());
        return false;
    }

    juce::Logger::writeToLog ("Wrote parameter traits to file: " + file.getFullPathName());
    return true;
}
