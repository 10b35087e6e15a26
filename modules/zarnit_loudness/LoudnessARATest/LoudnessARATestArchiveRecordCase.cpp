/*
 * Round-trips target records through the ARA archive writer and reader in memory, then restores
 * out-of-range parameters into a live target. The first part frames each record as a sized block,
 * the second sends awkward parameter trees through the same writer and reader without that frame.
 * The last part leaves the archive out: it hands a parameter tree straight to the target on the
 * message thread and compares the engine's values with its ranges afterwards.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include <cmath>
#include <limits>
#include <sstream>

void LoudnessARATest::runARAArchiveRecordTest()
{
    // The probe value 0.5 has an exact binary form, so the checks below can compare it with ==
    // after a round trip.
    juce::ValueTree parameters ("LoudnessParameterState");
    parameters.setProperty ("probe", 0.5, nullptr);
    const ARATargetState targetState { parameters, {}, ARA_TARGET_STAGE_REQUESTED };
    const char analysisBytes[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const juce::MemoryBlock analysisStateData (analysisBytes, sizeof (analysisBytes));

    // Builds one complete record: size frame, target state, optional analysis, then filler bytes.
    // The reader below has to take the parts in this same order.
    const auto writeTargetRecord = [&] (bool withAnalysis, int trailingBytes)
    {
        juce::MemoryBlock record;
        juce::MemoryOutputStream stream (record, false);
        LoudnessARAArchiveWriter archiveWriter (stream);
        // The same variable goes to beginSizedBlock and endSizedBlock, so the two calls have to
        // stay paired around everything that belongs to the record.
        int64_t sizePosition = stream.getPosition();
        LOUDNESS_ARA_TEST_EXPECT (archiveWriter.beginSizedBlock (sizePosition) && archiveWriter.writeTargetState (targetState),
                                  "archiveWriter.beginSizedBlock(sizePosition) && archiveWriter.writeTargetState(targetState)");
        if (withAnalysis)
            LOUDNESS_ARA_TEST_EXPECT (archiveWriter.writeAnalysisState (analysisStateData),
                                      "archiveWriter.writeAnalysisState(analysisStateData)");
        // The filler goes in before endSizedBlock and therefore lies inside the block. Written
        // after it, the bytes would follow the record, and the end position check below would
        // fail.
        for (int i = 0; i < trailingBytes; ++i)
            stream.writeByte ('Z');
        LOUDNESS_ARA_TEST_EXPECT (archiveWriter.endSizedBlock (sizePosition), "archiveWriter.endSizedBlock(sizePosition)");
        // The copy is cut to the stream's data size rather than the block's, which may have grown
        // ahead of the writing. The reader's final position is compared with this exact length.
        stream.flush();
        return juce::MemoryBlock (record.getData(), stream.getDataSize());
    };

    // A record reads back whole with or without an analysis and with bytes a later version may
    // add before its end; the analysis is stepped over.
    for (const bool withAnalysis : { false, true })
        for (int trailingBytes = 0; trailingBytes <= 5; ++trailingBytes)
        {
            const auto record = writeTargetRecord (withAnalysis, trailingBytes);
            // The stream reads the record in place without copying it, so the record has to
            // outlive it; both last for one pass of the loop.
            juce::MemoryInputStream input (record, false);
            LoudnessARAArchiveReader reader (input);
            ARATargetState readState;
            juce::MemoryBlock readAnalysis;
            int64_t blockEnd = 0;
            // The first call that fails stops the chain. readAnalysisState has to succeed even for
            // a record that was written without an analysis.
            const bool read = reader.beginSizedBlock (blockEnd) && reader.readTargetState (readState)
                              && reader.readAnalysisState (readAnalysis) && reader.endSizedBlock (blockEnd);
            // With five filler bytes, for example, readAnalysisState stops short of the end, and
            // endSizedBlock has to move the input past them for the position to equal the record
            // size.
            const bool stateRestored = read && input.getPosition() == (int64_t) record.getSize()
                                       && readState.stage == targetState.stage
                                       && (double) readState.parameters.getProperty ("probe") == 0.5;
            std::ostringstream text;
            text << "record with" << (withAnalysis ? "" : "out") << " an analysis and " << trailingBytes
                 << " trailing bytes: read=" << read << ", stateRestored=" << stateRestored
                 << ", analysisBytes=" << readAnalysis.getSize() << " (expected 0)";
            LOUDNESS_ARA_TEST_EXPECT (stateRestored && readAnalysis.getSize() == 0, text.str());
        }

    // Settings a target cannot play: a nested element refuses the block, a value that is not a
    // number is dropped, an infinite one stays.
    const auto roundTripTargetState = [] (const juce::ValueTree& savedParameters, ARATargetState& readState)
    {
        juce::MemoryOutputStream stream;
        LoudnessARAArchiveWriter archiveWriter (stream);
        LOUDNESS_ARA_TEST_EXPECT (archiveWriter.writeTargetState ({ savedParameters, {}, ARA_TARGET_STAGE_REQUESTED }),
                                  "archiveWriter.writeTargetState({ savedParameters, {}, ARA_TARGET_STAGE_REQUESTED })");
        // Reads straight from the output stream's memory, so that stream must stay alive and
        // unwritten until the read is done.
        juce::MemoryInputStream input (stream.getData(), stream.getDataSize(), false);
        LoudnessARAArchiveReader reader (input);
        return reader.readTargetState (readState);
    };
    // A ValueTree is a handle to a shared node. Without createCopy the added child and properties
    // would also appear in the tree that targetState holds.
    auto nestedParameters = parameters.createCopy();
    nestedParameters.appendChild (juce::ValueTree ("nested"), nullptr);
    auto unplayableParameters = parameters.createCopy();
    unplayableParameters.setProperty ("notANumber", std::numeric_limits<double>::quiet_NaN(), nullptr);
    unplayableParameters.setProperty ("infinite", std::numeric_limits<double>::infinity(), nullptr);
    ARATargetState nestedState, unplayableState;
    const bool nestedRead = roundTripTargetState (nestedParameters, nestedState);
    const bool unplayableRead = roundTripTargetState (unplayableParameters, unplayableState);
    const bool notANumberDropped = unplayableRead && ! unplayableState.parameters.hasProperty ("notANumber");
    // The comparison with infinity is true for either sign of infinity and false for a NaN or a
    // finite number, so a value that was clamped on the way fails here.
    const bool othersKept = unplayableRead
                            && std::abs ((double) unplayableState.parameters.getProperty ("infinite"))
                                   >= std::numeric_limits<double>::infinity()
                            && (double) unplayableState.parameters.getProperty ("probe") == 0.5;
    std::ostringstream unplayableText;
    unplayableText << "settings a target cannot play: nestedRead=" << nestedRead << ", unplayableRead=" << unplayableRead
                   << ", notANumberDropped=" << notANumberDropped << ", othersKept=" << othersKept;
    LOUDNESS_ARA_TEST_EXPECT (! nestedRead && notANumberDropped && othersKept, unplayableText.str());

    // Restored settings far outside their ranges end inside them.
    LoudnessARATarget target;
    auto& engine = target.getLoudness();
    // Starting from the engine's own state tree gives the restore a tree of the kind it expects;
    // the loops below overwrite just the ranged values.
    auto rangedState = LoudnessStateSerializationBase<1> (&engine).createParameterStateTree();
    // These lists remember which indices were pushed out of range, so the check after the restore
    // visits exactly those.
    std::vector<int> rangedFloats, rangedInts;
    for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
    {
        float minimum = 0.0f, maximum = 0.0f, interval = 0.0f;
        if (index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE
            || ! engine.getFloatRange (index, minimum, maximum, interval))
            continue;
        // The list size is read before the index is added, so the values alternate: the first
        // ranged float gets 2.0e9, the second -2.0e9, the third 2.0e9 again. Both ends of the
        // clamping are exercised.
        rangedState.setProperty (getFloatParameterId (index), rangedFloats.size() % 2 == 0 ? 2.0e9 : -2.0e9, nullptr);
        rangedFloats.push_back (index);
    }
    for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
    {
        int32_t minimum = 0, maximum = 0;
        if (! engine.getIntRange (index, minimum, maximum))
            continue;
        // The overshoot is relative to each range: for 0 to 10 the value is 1010 on an even turn
        // and -1000 on an odd one.
        rangedState.setProperty (getIntParameterId (index), rangedInts.size() % 2 == 0 ? maximum + 1000 : minimum - 1000, nullptr);
        rangedInts.push_back (index);
    }
    runOnMessageThreadAndWait ([&] { target.restoreARATargetState ({ rangedState, {}, ARA_TARGET_STAGE_NONE }); });
    // This empty call gives work that the restore may have posted to the message thread a chance
    // to run before the values are read.
    runOnMessageThreadAndWait ([] {});

    // Collects the identifiers of all offending parameters, so that one failure report names every
    // one of them instead of the first.
    std::string outside;
    for (const int index : rangedFloats)
    {
        float minimum = 0.0f, maximum = 0.0f, interval = 0.0f;
        // The range is asked for again after the restore, so each value is held against the limits
        // in force now. A value equal to a limit counts as inside.
        engine.getFloatRange (index, minimum, maximum, interval);
        if (const float value = engine.getFloat (index); value < minimum || value > maximum)
            outside += std::string (" ") + getFloatParameterId (index);
    }
    for (const int index : rangedInts)
    {
        int32_t minimum = 0, maximum = 0;
        engine.getIntRange (index, minimum, maximum);
        if (const int32_t value = engine.getInt (index); value < minimum || value > maximum)
            outside += std::string (" ") + getIntParameterId (index);
    }
    std::ostringstream rangeText;
    rangeText << "restored settings outside their ranges: rangedFloats=" << rangedFloats.size()
              << ", rangedInts=" << rangedInts.size() << ", left outside:" << (outside.empty() ? " none" : outside);
    // Both lists must be non-empty, or the test would pass without having checked a single
    // parameter of that kind.
    LOUDNESS_ARA_TEST_EXPECT (! rangedFloats.empty() && ! rangedInts.empty() && outside.empty(), rangeText.str());
}
