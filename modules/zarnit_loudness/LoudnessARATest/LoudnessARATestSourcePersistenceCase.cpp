#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestDocument.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>

namespace
{
constexpr int sourceCount = 2;
constexpr int floatProbe = PLUGIN_PARAM_FLOAT_INPUT_GAIN;

// Two of each setting the case writes into the audio-source targets, source A first.
struct TargetSettings
{
    std::array<float, sourceCount> floatValues;
    std::array<int32_t, sourceCount> lookaheadModeValues;
    std::array<bool, sourceCount> deltaFieldValues;
    std::array<float, sourceCount> gainReductionValues;
    std::array<float, sourceCount> gainChangeWriteValues;
};

// The settings block of an entry as the archive reader's payload function decodes it (JUCE's
// binary XML frame); an invalid tree when it does not decode.
juce::ValueTree decodeParameterState (const juce::MemoryBlock& parameterStateData)
{
    juce::MemoryOutputStream framed;
    LoudnessARAArchiveWriter writer (framed);
    writer.writeMemoryBlock (parameterStateData);
    juce::MemoryInputStream input (framed.getData(), framed.getDataSize(), false);
    LoudnessARAArchiveReader reader (input);
    juce::ValueTree parameterState;
    reader.readParameterState (parameterState);
    return parameterState;
}
} // namespace

void LoudnessARATest::runARAAudioSourcePersistenceArchiveTest()
{
    // Runs never overlap: the archive identity and the host records are the same in every run.
    const auto caseLock = lockARACase (__func__);

    // Framing: a read that does not fit into the open block fails where it began.
    {
        juce::MemoryOutputStream stream;
        LoudnessARAArchiveWriter writer (stream);
        LOUDNESS_ARA_TEST_EXPECT (writer.writeInt64 (2), "writer.writeInt64(2)");
        LOUDNESS_ARA_TEST_EXPECT (writer.writeInt (0x01020304), "writer.writeInt(0x01020304)");
        juce::MemoryInputStream input (stream.getData(), stream.getDataSize(), false);
        LoudnessARAArchiveReader undersizedRecordReader (input);
        int64_t undersizedRecordEnd = 0;
        LOUDNESS_ARA_TEST_EXPECT (undersizedRecordReader.beginSizedBlock (undersizedRecordEnd),
                                  "undersizedRecordReader.beginSizedBlock(undersizedRecordEnd)");
        const int64_t undersizedRecordPayloadPosition = undersizedRecordReader.getPosition();
        int32_t rejectedValue = 0;
        LOUDNESS_ARA_TEST_EXPECT (! undersizedRecordReader.readInt (rejectedValue), "!undersizedRecordReader.readInt(rejectedValue)");
        LOUDNESS_ARA_TEST_EXPECT (undersizedRecordReader.getPosition() == undersizedRecordPayloadPosition,
                                  "undersizedRecordReader.getPosition() == undersizedRecordPayloadPosition");
    }

    // Two sources without audio: no target can load, so a restore shows only in the settings.
    const char* const sourceNames[] = { "ARA Persistence Source A", "ARA Persistence Source B" };
    const char* const sourceIDs[] = { "zarnit-ara-persistence-source-a", "zarnit-ara-persistence-source-b" };
    const int64_t audioSourceSampleCounts[] = { 4096, 8192 };
    const double audioSourceSampleRates[] = { 48000.0, 44100.0 };
    const int audioSourceChannelCounts[] = { 2, 2 };
    const std::string modificationNames[] = { "ARA Persistence Modification 0", "ARA Persistence Modification 1" };
    const std::string audioModificationPersistentIDs[] = { "zarnit-ara-persistence-modification-0",
                                                           "zarnit-ara-persistence-modification-1" };
    std::array<ARATestAudioSourceHost, sourceCount> hosts;
    std::array<PluginARAAudioSourceProperties, sourceCount> audioSourceProperties {};
    for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
    {
        auto& host = hosts[(size_t) sourceIndex];
        host.channelLayout = juce::AudioChannelSet::stereo();
        host.channelCount = audioSourceChannelCounts[sourceIndex];
        host.sampleCount = audioSourceSampleCounts[sourceIndex];
        host.sampleRate = audioSourceSampleRates[sourceIndex];
        audioSourceProperties[(size_t) sourceIndex] = host.getProperties (sourceNames[sourceIndex], sourceIDs[sourceIndex]);
    }

    LoudnessARATestDocument document ("ARA Persistence Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    LOUDNESS_ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                              "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    document.audioSourceRefs.resize (sourceCount);
    document.audioModificationRefs.resize (sourceCount);
    LoudnessARATestDocument::HostToken modificationTokens[sourceCount];
    document.edit ([&]
    {
        for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
            document.audioSourceRefs[(size_t) sourceIndex] = documentControllerInterface->createAudioSource (
                documentControllerRef, hosts[(size_t) sourceIndex].getHostRef(), &audioSourceProperties[(size_t) sourceIndex]);
        for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
        {
            if (document.audioSourceRefs[(size_t) sourceIndex] == nullptr)
                continue;
            const PluginARAAudioModificationProperties properties { sizeof (PluginARAAudioModificationProperties),
                                                                    modificationNames[sourceIndex].c_str(),
                                                                    audioModificationPersistentIDs[sourceIndex].c_str() };
            document.audioModificationRefs[(size_t) sourceIndex] = documentControllerInterface->createAudioModification (
                documentControllerRef, document.audioSourceRefs[(size_t) sourceIndex],
                reinterpret_cast<PluginARAAudioModificationHostRef> (&modificationTokens[sourceIndex]), &properties);
        }
    });

    std::array<LoudnessARAAudioSource*, sourceCount> audioSourceTargets {};
    auto& controller = *PluginARADocumentController::fromRef (documentControllerRef);
    for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
    {
        LOUDNESS_ARA_TEST_EXPECT (document.audioSourceRefs[(size_t) sourceIndex] != nullptr,
                                  "document.audioSourceRefs[sourceIndex] != nullptr");
        LOUDNESS_ARA_TEST_EXPECT (document.audioModificationRefs[(size_t) sourceIndex] != nullptr,
                                  "document.audioModificationRefs[sourceIndex] != nullptr");
    }
    for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
    {
        audioSourceTargets[(size_t) sourceIndex] =
            dynamic_cast<LoudnessARAAudioSource*> (controller.getAudioSource (document.audioSourceRefs[(size_t) sourceIndex]));
        LOUDNESS_ARA_TEST_EXPECT (audioSourceTargets[(size_t) sourceIndex] != nullptr, "audioSourceTargets[sourceIndex] != nullptr");
        LOUDNESS_ARA_TEST_EXPECT (audioSourceTargets[(size_t) sourceIndex]->getPersistentID()
                                      == audioSourceProperties[(size_t) sourceIndex].persistentID,
                                  "audioSourceTargets[sourceIndex]->getPersistentID() == audioSourceProperties[sourceIndex].persistentID");
        const auto& target = *audioSourceTargets[(size_t) sourceIndex];
        LOUDNESS_ARA_TEST_EXPECT (! target.getAudioFile().hasARASourceAudio(),
                                  "!audioSourceTargets[sourceIndex]->getAudioFile().hasARASourceAudio()");
        LOUDNESS_ARA_TEST_EXPECT (! target.getLoudness().isAnalyzed(), "!audioSourceTargets[sourceIndex]->getLoudness().isAnalyzed()");
    }

    const auto applyTargetSettings = [&] (const TargetSettings& settings)
    {
        for (size_t sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
        {
            auto& targetLoudness = audioSourceTargets[sourceIndex]->getLoudness();
            targetLoudness.setFloat (floatProbe, settings.floatValues[sourceIndex], 1);
            targetLoudness.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, settings.lookaheadModeValues[sourceIndex], 1);
            targetLoudness.setBool (PLUGIN_PARAM_BOOL_DELTA_FIELD, settings.deltaFieldValues[sourceIndex], 1);
            targetLoudness.setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, settings.gainReductionValues[sourceIndex], 1);
            targetLoudness.setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, settings.gainChangeWriteValues[sourceIndex], 1);
        }
    };
    const auto expectTargetSettings = [&] (size_t sourceIndex, const TargetSettings& settings)
    {
        const auto& targetLoudness = audioSourceTargets[sourceIndex]->getLoudness();
        const float floatValue = settings.floatValues[sourceIndex];
        const int32_t lookaheadModeValue = settings.lookaheadModeValues[sourceIndex];
        const bool deltaFieldValue = settings.deltaFieldValues[sourceIndex];
        const float gainReductionValue = settings.gainReductionValues[sourceIndex];
        const float gainChangeWriteValue = settings.gainChangeWriteValues[sourceIndex];
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness.getFloat (floatProbe) == floatValue, "targetLoudness.getFloat(floatProbe) == floatValue");
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness.getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE) == lookaheadModeValue,
                                  "targetLoudness.getInt(PLUGIN_PARAM_INT_LOOKAHEAD_MODE) == lookaheadModeValue");
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness.getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD) == deltaFieldValue,
                                  "targetLoudness.getBool(PLUGIN_PARAM_BOOL_DELTA_FIELD) == deltaFieldValue");
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) == gainReductionValue,
                                  "targetLoudness.getFloat(PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) == gainReductionValue");
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness.getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE) == gainChangeWriteValue,
                                  "targetLoudness.getFloat(PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE) == gainChangeWriteValue");
    };
    const auto expectAllTargetSettings = [&] (const TargetSettings& settings)
    {
        for (size_t sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
            expectTargetSettings (sourceIndex, settings);
    };
    const auto expectTargetsUnloaded = [&]
    {
        for (auto* audioSourceTarget : audioSourceTargets)
        {
            LOUDNESS_ARA_TEST_EXPECT (! audioSourceTarget->getAudioFile().hasARASourceAudio(),
                                      "!audioSourceTarget->getAudioFile().hasARASourceAudio()");
            LOUDNESS_ARA_TEST_EXPECT (! audioSourceTarget->getLoudness().isAnalyzed(), "!audioSourceTarget->getLoudness().isAnalyzed()");
        }
    };

    const TargetSettings archived { { -4.0f, -3.0f }, { 2, 3 }, { true, false }, { 5.0f, 7.0f }, { -2.0f, 3.0f } };
    const TargetSettings replacement { { -8.0f, -6.0f }, { 0, 4 }, { false, true }, { 11.0f, 13.0f }, { -11.0f, -13.0f } };
    // Meters registered with the host come back as 0 from a restore; the others keep what the
    // target held.
    TargetSettings restored = archived;
    for (size_t sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
    {
        restored.gainReductionValues[sourceIndex] = PluginAudioParameterState::isRegisteredFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION)
                                                        ? 0.0f
                                                        : replacement.gainReductionValues[sourceIndex];
        restored.gainChangeWriteValues[sourceIndex] = PluginAudioParameterState::isRegisteredFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)
                                                          ? 0.0f
                                                          : replacement.gainChangeWriteValues[sourceIndex];
    }

    // ---- Storing, and the archive field by field ------------------------------------------------
    applyTargetSettings (archived);
    LoudnessARATestArchive archive;
    const std::vector<PluginARAAudioSourceRef> storedSources (document.audioSourceRefs.begin(), document.audioSourceRefs.end());
    const std::vector<PluginARAAudioModificationRef> storedModifications (document.audioModificationRefs.begin(),
                                                                          document.audioModificationRefs.end());
    const auto storeFilter = makeARAStoreObjectsFilter (storedSources, storedModifications);
    const bool storedArchive = document.store (archive, &storeFilter);
    {
        std::ostringstream text;
        text << "storedArchive=" << storedArchive << ", archiveBytes=" << archive.bytes.size() << ", writeCount=" << archive.writeCount
             << ", lastWritePosition=" << archive.lastWritePosition << ", lastWriteLength=" << archive.lastWriteLength
             << ", lastWriteFailure=" << archive.lastWriteFailure;
        LOUDNESS_ARA_TEST_EXPECT (storedArchive, text.str());
    }
    LOUDNESS_ARA_TEST_EXPECT (archive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::headerBytes),
                              "archive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::headerBytes)");
    size_t minExpectedArchiveBytes = (size_t) LoudnessARAArchiveFormat::headerBytes;
    for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
        minExpectedArchiveBytes += std::strlen (sourceIDs[sourceIndex]) + (size_t) LoudnessARAArchiveFormat::smallestAudioSourceEntry
                                   + audioModificationPersistentIDs[sourceIndex].size()
                                   + (size_t) LoudnessARAArchiveFormat::smallestAudioModificationEntry;
    LOUDNESS_ARA_TEST_EXPECT (archive.bytes.size() > minExpectedArchiveBytes,
                              "archiveBytes=" + std::to_string (archive.bytes.size())
                                  + ", minExpectedArchiveBytes=" + std::to_string (minExpectedArchiveBytes));

    // Where each modification entry's size field, payload length and stage field lie.
    int64_t modificationSizePositions[sourceCount] {}, modificationPayloadLengths[sourceCount] {},
        modificationStagePositions[sourceCount] {};
    {
        juce::MemoryInputStream input (archive.bytes.data(), archive.bytes.size(), false);
        LoudnessARAArchiveReader archiveReader (input);
        const auto [archivedSourceCount, archivedModificationCount] = readARAArchiveHeader (archiveReader);
        LOUDNESS_ARA_TEST_EXPECT (archivedSourceCount == sourceCount, "archivedSourceCount == sourceCount");
        LOUDNESS_ARA_TEST_EXPECT (archivedModificationCount == sourceCount, "archivedModificationCount == sourceCount");

        const auto readSettings = [&] (size_t sourceIndex)
        {
            uint32_t parameterMagic = 0;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readUInt32 (parameterMagic), "archiveReader.readUInt32(parameterMagic)");
            LOUDNESS_ARA_TEST_EXPECT (parameterMagic == LoudnessARAArchiveFormat::parameterMagic,
                                      "parameterMagic == LoudnessARAArchiveFormat::parameterMagic");
            juce::MemoryBlock parameterStateData;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readMemoryBlock (parameterStateData), "archiveReader.readMemoryBlock(parameterStateData)");
            LOUDNESS_ARA_TEST_EXPECT (parameterStateData.getSize() > 0, "parameterStateData.getSize() > 0");
            // The block holds the binary form the writer stores, not plain XML text.
            const auto parameterState = decodeParameterState (parameterStateData);
            const auto parameterStateXml = parameterState.isValid() ? parameterState.createXml() : nullptr;
            LOUDNESS_ARA_TEST_EXPECT (parameterStateXml != nullptr, "parameterStateXml != nullptr");
            LOUDNESS_ARA_TEST_EXPECT (parameterStateXml != nullptr
                                          && parameterStateXml->hasTagName (LoudnessStateSerializationBase<1>::standAloneType),
                                      "parameterStateXml != nullptr && "
                                      "parameterStateXml->hasTagName(LoudnessStateSerializationBase<1>::standAloneType)");
            LOUDNESS_ARA_TEST_EXPECT (parameterState.isValid(), "parameterState.isValid()");
            LOUDNESS_ARA_TEST_EXPECT (static_cast<float> (parameterState.getProperty (getFloatParameterId (floatProbe)))
                                          == archived.floatValues[sourceIndex],
                                      "static_cast<float>(parameterState.getProperty(getFloatParameterId(floatProbe))) == "
                                      "archivedFloatValues[sourceIndex]");
            return parameterState;
        };

        for (size_t sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
        {
            int64_t entryEndPosition = 0;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.beginSizedBlock (entryEndPosition), "archiveReader.beginSizedBlock(entryEndPosition)");
            std::string persistentID;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readString (persistentID), "archiveReader.readString(persistentID)");
            const std::string expectedPersistentID = sourceIDs[sourceIndex];
            LOUDNESS_ARA_TEST_EXPECT (persistentID == expectedPersistentID, "persistentID == expectedPersistentID");
            double sampleRate = 0.0;
            int64_t sampleCount = 0;
            int32_t channelCount = 0;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readDouble (sampleRate), "archiveReader.readDouble(sampleRate)");
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt64 (sampleCount), "archiveReader.readInt64(sampleCount)");
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt (channelCount), "archiveReader.readInt(channelCount)");
            LOUDNESS_ARA_TEST_EXPECT (sampleRate == audioSourceSampleRates[sourceIndex], "sampleRate == audioSourceSampleRates[sourceIndex]");
            LOUDNESS_ARA_TEST_EXPECT (sampleCount == audioSourceSampleCounts[sourceIndex], "sampleCount == audioSourceSampleCounts[sourceIndex]");
            LOUDNESS_ARA_TEST_EXPECT (channelCount == audioSourceChannelCounts[sourceIndex],
                                      "channelCount == audioSourceChannelCounts[sourceIndex]");
            int32_t committed = -1;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt (committed), "archiveReader.readInt(committed)");
            LOUDNESS_ARA_TEST_EXPECT (committed == 0, "committed == 0");
            const auto parameterState = readSettings (sourceIndex);
            // Meters are never saved.
            LOUDNESS_ARA_TEST_EXPECT (! parameterState.hasProperty (getFloatParameterId (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION)),
                                      "!parameterState.hasProperty(getFloatParameterId(PLUGIN_PARAM_FLOAT_GAIN_REDUCTION))");
            LOUDNESS_ARA_TEST_EXPECT (! parameterState.hasProperty (getFloatParameterId (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)),
                                      "!parameterState.hasProperty(getFloatParameterId(PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE))");
            LOUDNESS_ARA_TEST_EXPECT (static_cast<int> (parameterState.getProperty (getIntParameterId (PLUGIN_PARAM_INT_LOOKAHEAD_MODE)))
                                          == archived.lookaheadModeValues[sourceIndex],
                                      "static_cast<int>(parameterState.getProperty(getIntParameterId(PLUGIN_PARAM_INT_LOOKAHEAD_MODE))) == "
                                      "archivedLookaheadModeValues[sourceIndex]");
            LOUDNESS_ARA_TEST_EXPECT (static_cast<bool> (parameterState.getProperty (getBoolParameterId (PLUGIN_PARAM_BOOL_DELTA_FIELD)))
                                          == archived.deltaFieldValues[sourceIndex],
                                      "static_cast<bool>(parameterState.getProperty(getBoolParameterId(PLUGIN_PARAM_BOOL_DELTA_FIELD))) == "
                                      "archivedDeltaFieldValues[sourceIndex]");
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.endSizedBlock (entryEndPosition), "archiveReader.endSizedBlock(entryEndPosition)");
        }

        for (size_t sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
        {
            modificationSizePositions[sourceIndex] = archiveReader.getPosition();
            int64_t entryEndPosition = 0;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.beginSizedBlock (entryEndPosition), "archiveReader.beginSizedBlock(entryEndPosition)");
            modificationPayloadLengths[sourceIndex] = entryEndPosition - archiveReader.getPosition();
            std::string persistentID;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readString (persistentID), "archiveReader.readString(persistentID)");
            LOUDNESS_ARA_TEST_EXPECT (persistentID == audioModificationPersistentIDs[sourceIndex],
                                      "persistentID == audioModificationPersistentIDs[sourceIndex]");
            int64_t sourceRangeStart = -1, sourceRangeLength = -1;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt64 (sourceRangeStart), "archiveReader.readInt64(sourceRangeStart)");
            LOUDNESS_ARA_TEST_EXPECT (sourceRangeStart == 0, "sourceRangeStart == 0");
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt64 (sourceRangeLength), "archiveReader.readInt64(sourceRangeLength)");
            LOUDNESS_ARA_TEST_EXPECT (sourceRangeLength == audioSourceSampleCounts[sourceIndex],
                                      "sourceRangeLength == audioSourceSampleCounts[sourceIndex]");
            modificationStagePositions[sourceIndex] = archiveReader.getPosition();
            int32_t committed = -1;
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt (committed), "archiveReader.readInt(committed)");
            LOUDNESS_ARA_TEST_EXPECT (committed == 0, "committed == 0");
            // A modification's settings block carries its source target's settings.
            readSettings (sourceIndex);
            LOUDNESS_ARA_TEST_EXPECT (archiveReader.endSizedBlock (entryEndPosition), "archiveReader.endSizedBlock(entryEndPosition)");
        }
        LOUDNESS_ARA_TEST_EXPECT (archiveReader.ok(), "archiveReader.ok()");
        LOUDNESS_ARA_TEST_EXPECT (archiveReader.getPosition() == static_cast<int64_t> (archive.bytes.size()),
                                  "archiveReader.getPosition() == static_cast<int64_t>(archive.bytes.size())");
    }

    // ---- Restores of damaged, foreign and newer archives ----------------------------------------
    const std::vector<const char*> restoreSourceIDs { sourceIDs[0], sourceIDs[1] };
    const std::vector<const char*> restoreModificationIDs { audioModificationPersistentIDs[0].c_str(),
                                                            audioModificationPersistentIDs[1].c_str() };
    const auto restoreFilter = makeARARestoreObjectsFilter (restoreSourceIDs, restoreModificationIDs);
    const auto restoreArchive = [&] (LoudnessARATestArchive& testArchive) { return document.restore (testArchive, &restoreFilter); };
    const auto writeArchiveInt64 = [] (LoudnessARATestArchive& testArchive, int64_t position, int64_t value)
    {
        writeARALittleEndian (testArchive.bytes.data(), testArchive.bytes.size(), (size_t) position, (uint64_t) value, 8);
    };
    const auto append = [] (LoudnessARATestArchive& testArchive, std::initializer_list<uint8_t> bytes)
    {
        testArchive.bytes.insert (testArchive.bytes.end(), bytes.begin(), bytes.end());
    };

    struct RestoreVariant
    {
        const char* name;
        std::function<void (LoudnessARATestArchive&)> build; // edits a copy of the stored archive
        bool restoreSucceeds;
        bool applies;
    };
    const RestoreVariant variants[] = {
        { "archive", [] (LoudnessARATestArchive&) {}, true, true },
        { "unknownProbeArchive", [] (LoudnessARATestArchive& unknownProbeArchive) { unknownProbeArchive.bytes = { 'Z', 'R', 'N', ' ' }; },
          true, false },
        { "unversionedArchive",
          [] (LoudnessARATestArchive& unversionedArchive)
          {
              LOUDNESS_ARA_TEST_EXPECT (unversionedArchive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::intBytes * 2),
                                        "unversionedArchive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::intBytes * 2)");
              unversionedArchive.bytes.erase (unversionedArchive.bytes.begin() + 4, unversionedArchive.bytes.begin() + 8);
          },
          false, false },
        { "unsupportedVersionArchive",
          [] (LoudnessARATestArchive& unsupportedVersionArchive)
          {
              LOUDNESS_ARA_TEST_EXPECT (unsupportedVersionArchive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::intBytes),
                                        "unsupportedVersionArchive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::intBytes)");
              unsupportedVersionArchive.bytes[4] = 2;
          },
          false, false },
        { "impossibleCountArchive",
          [] (LoudnessARATestArchive& impossibleCountArchive)
          {
              LOUDNESS_ARA_TEST_EXPECT (impossibleCountArchive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::headerBytes),
                                        "impossibleCountArchive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::headerBytes)");
              impossibleCountArchive.bytes.resize ((size_t) LoudnessARAArchiveFormat::headerBytes);
          },
          true, false },
        { "truncatedEntryArchive",
          [] (LoudnessARATestArchive& truncatedEntryArchive)
          {
              LOUDNESS_ARA_TEST_EXPECT (! truncatedEntryArchive.bytes.empty(), "!truncatedEntryArchive.bytes.empty()");
              truncatedEntryArchive.bytes.pop_back();
          },
          true, false },
        { "trailingBytesArchive", [&] (LoudnessARATestArchive& trailingBytesArchive) { append (trailingBytesArchive, { 0 }); }, true, false },
        { "invalidModificationStageArchive",
          [&] (LoudnessARATestArchive& invalidModificationStageArchive)
          {
              writeARALittleEndian (invalidModificationStageArchive.bytes.data(), invalidModificationStageArchive.bytes.size(),
                                    (size_t) modificationStagePositions[1], 3, 4);
          },
          true, true },
        { "outOfBoundsModificationRecordArchive",
          [&] (LoudnessARATestArchive& outOfBoundsModificationRecordArchive)
          {
              writeArchiveInt64 (outOfBoundsModificationRecordArchive, modificationSizePositions[0],
                                 std::numeric_limits<int64_t>::max());
          },
          true, false },
        { "undersizedModificationRecordArchive",
          [&] (LoudnessARATestArchive& undersizedModificationRecordArchive)
          { writeArchiveInt64 (undersizedModificationRecordArchive, modificationSizePositions[0], 4); },
          true, false },
        { "forwardCompatibleModificationArchive",
          [&] (LoudnessARATestArchive& forwardCompatibleModificationArchive)
          {
              append (forwardCompatibleModificationArchive, { 'U', 'N', 'K', 'N' });
              writeArchiveInt64 (forwardCompatibleModificationArchive, modificationSizePositions[1], modificationPayloadLengths[1] + 4);
          },
          true, true },
        { "laterSectionArchive",
          [&] (LoudnessARATestArchive& laterSectionArchive)
          { append (laterSectionArchive, { 'L', 'T', 'R', '1', 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3 }); },
          true, true },
        { "oversizedSectionArchive",
          [&] (LoudnessARATestArchive& oversizedSectionArchive)
          {
              append (oversizedSectionArchive, { 'L', 'T', 'R', '1', 3, 0, 0, 0, 0, 0, 0, 0, 1, 2 });
          },
          true, false },
    };

    applyTargetSettings (replacement);
    expectAllTargetSettings (replacement);
    for (const auto& variant : variants)
    {
        LoudnessARATestArchive variantArchive = archive;
        variant.build (variantArchive);
        const bool result = restoreArchive (variantArchive);
        LOUDNESS_ARA_TEST_EXPECT (result == variant.restoreSucceeds,
                                  std::string (variant.restoreSucceeds ? "" : "!") + "restoreArchive(" + variant.name + ")");
        expectTargetsUnloaded();
        expectAllTargetSettings (variant.applies ? restored : replacement);
        if (variant.applies)
            applyTargetSettings (replacement);
    }

    // ---- An entry whose source no longer matches is dropped alone ------------------------------
    auto changedProperties = audioSourceProperties[0];
    changedProperties.sampleCount = audioSourceSampleCounts[0] + 1;
    document.edit ([&]
    { documentControllerInterface->updateAudioSourceProperties (documentControllerRef, document.audioSourceRefs[0], &changedProperties); });
    LOUDNESS_ARA_TEST_EXPECT (restoreArchive (archive), "restoreArchive(archive)");
    expectTargetsUnloaded();
    expectTargetSettings (0, replacement);
    expectTargetSettings (1, restored);
}
