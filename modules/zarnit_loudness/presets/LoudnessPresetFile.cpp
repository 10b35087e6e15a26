/*
 * Turns preset text into an array of JSON records and back. On the way in, read fetches a bounded
 * amount of the file and hands its text to parse, which checks the top level and keeps the entries
 * that are objects. On the way out, write has toText round and lay out the records, fills a
 * temporary file and swaps it in for the target. Failures come back as a juce::Result that carries
 * the reason.
 */
#include "zarnit_loudness/presets/LoudnessPresetFile.h"

#include "zarnit_common/params/PluginJsonWriter.h"
#include "zarnit_common/platform/PluginBoundedFileRead.h"
#include "zarnit_common/settings/PluginInputScan.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int jsonDecimalPlaces = 15;

// Completes messages such as "its top level is a number, not an array". An array has no dynamic
// object, so one nested in the list falls through to the last case.
juce::String describeType (const juce::var& value)
{
    if (value.isVoid()) return "null";
    if (value.isBool()) return "a truth value";
    if (value.isString()) return "a text";
    if (value.isInt() || value.isInt64() || value.isDouble()) return "a number";
    if (value.getDynamicObject() != nullptr) return "an object";
    return "a value of another kind";
}

// The writer keeps more digits than 15 decimals for some doubles; rounding the value first
// makes the shortest text that reads back to it short enough.
juce::var roundedForWriting (const juce::var& value)
{
    if (value.isDouble())
    {
        const auto number = static_cast<double> (value);
        // Infinity and NaN skip the trip through text and stay as they are.
        if (! std::isfinite (number))
            return value;
        return std::strtod (PluginJsonWriter::formatNumber (number).c_str(), nullptr);
    }

    if (const auto* array = value.getArray())
    {
        // Arrays and objects are rebuilt, not edited: vars share them by reference, so rounding in
        // place would change the caller's records.
        juce::Array<juce::var> copy;
        for (const auto& element : *array)
            copy.add (roundedForWriting (element));
        return copy;
    }

    if (auto* object = value.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();
        for (const auto& member : object->getProperties())
            copy->setProperty (member.name, roundedForWriting (member.value));
        // The var takes ownership of the new object by reference count.
        return juce::var (copy);
    }

    return value;
}
} // namespace

juce::Result LoudnessPresetFile::parse (const juce::String& text, juce::Array<juce::var>& records,
                                        const juce::String& source)
{
    juce::var document;
    if (const auto parsed = PluginInputScan::parseJson (text, document); parsed.failed())
        return juce::Result::fail ("The " + source + " is not valid JSON: " + parsed.getErrorMessage());

    const auto* entries = document.getArray();
    if (entries == nullptr)
        return juce::Result::fail ("The " + source + " holds no list of records: its top level is "
                                   + describeType (document) + ", not an array.");

    // Gathered apart from records, which is assigned only once nothing can fail any more.
    juce::Array<juce::var> accepted;
    for (int i = 0; i < entries->size(); ++i)
    {
        const auto& entry = entries->getReference (i);
        if (LoudnessPresetRecord::isRecord (entry))
            accepted.add (entry);
        else
            juce::Logger::writeToLog ("Skipped entry " + juce::String (i + 1) + " of the " + source + ": it is "
                                      + describeType (entry) + ", not a record.");
    }

    // An empty array is a valid file without records. [1, 2] fails here, while [1, {}] passes with
    // one record.
    if (accepted.isEmpty() && ! entries->isEmpty())
        return juce::Result::fail ("The " + source + " holds no records: none of its "
                                   + juce::String (entries->size()) + " entries is an object.");

    records = std::move (accepted);
    return juce::Result::ok();
}

juce::Result LoudnessPresetFile::read (const juce::File& file, juce::Array<juce::var>& records, int64_t maxBytes)
{
    juce::MemoryBlock content;
    const auto read = PluginBoundedFileRead::read (file, maxBytes, content);
    if (! read.wasOk())
        return juce::Result::fail (read.message + (read.status == PluginBoundedFileRead::tooLarge ? " No preset file is." : ""));
    return parse (juce::String::createStringFromData (content.getData(), (int) content.getSize()), records,
                  "file " + file.getFileName());
}

juce::String LoudnessPresetFile::toText (const juce::Array<juce::var>& records)
{
    return juce::JSON::toString (roundedForWriting (juce::var (records)), false, jsonDecimalPlaces);
}

juce::Result LoudnessPresetFile::write (const juce::File& file, const juce::Array<juce::var>& records)
{
    // Replacing the target would take a folder, and whatever it holds, with it.
    if (file.isDirectory())
        return juce::Result::fail ("The file " + file.getFullPathName() + " cannot be written: it is a folder.");
    juce::TemporaryFile temporary (file);
    {
        // The inner scope closes the stream before the swap below, since Windows does not replace
        // or move a file that is still open.
        juce::FileOutputStream stream (temporary.getFile());
        if (stream.failedToOpen())
            return juce::Result::fail ("The file " + file.getFullPathName() + " cannot be written: "
                                       + stream.getStatus().getErrorMessage());

        // Written as UTF-8 without a byte order mark, and with the line ends toText produced.
        stream.writeText (toText (records), false, false, nullptr);
        // Pushes buffered bytes out first, so that a full disk shows in the status while the
        // target is still untouched.
        stream.flush();
        if (stream.getStatus().failed())
            return juce::Result::fail ("The file " + file.getFullPathName() + " cannot be written: "
                                       + stream.getStatus().getErrorMessage());
    }

    // Until this call the target keeps its old content. On every early return above, the
    // destructor of temporary removes the unfinished file.
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("The file " + file.getFullPathName() + " cannot be replaced.");
    return juce::Result::ok();
}
