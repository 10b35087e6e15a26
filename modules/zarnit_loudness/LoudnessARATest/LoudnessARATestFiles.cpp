/*
 * Helpers shared by the ARA cases: they fill the ARA filter and region structures, write WAV files
 * for use as sources, and read or patch archive bytes. The structure builders copy no arrays or
 * strings, so what they return is valid only as long as the caller's data. The file and archive
 * helpers check each step with the test's own expectation macro instead of returning an error.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"

// The filter points into the two vectors: they must outlive it and must not be resized while it is
// in use, so temporaries won't do for a filter kept in a variable. An empty vector gives a count
// of 0, and its data pointer may then be null.
PluginARAStoreObjectsFilter LoudnessARATest::makeARAStoreObjectsFilter (const std::vector<PluginARAAudioSourceRef>& sources,
                                                                        const std::vector<PluginARAAudioModificationRef>& modifications)
{
    return { sizeof (PluginARAStoreObjectsFilter), (int64_t) sources.size(), sources.data(), (int64_t) modifications.size(),
             modifications.data() };
}

// Borrows the vectors as the store filter does, and also the ID strings they point to.
PluginARARestoreObjectsFilter LoudnessARATest::makeARARestoreObjectsFilter (const std::vector<const char*>& sourceIDs,
                                                                            const std::vector<const char*>& modificationIDs)
{
    // No current IDs: the objects keep their archived IDs.
    return { sizeof (PluginARARestoreObjectsFilter), (int64_t) sourceIDs.size(), sourceIDs.data(), nullptr,
             (int64_t) modificationIDs.size(), modificationIDs.data(), nullptr };
}

// One duration serves both the modification and the playback side, so the clip plays without time
// stretching: start 1.0, duration 2.0 and playback start 5.0 put seconds 1 to 3 of the
// modification at 5 to 7 on the timeline. The context and region sequence stay null for the caller
// to deal with, and the name is borrowed, not copied.
PluginARAPlaybackRegionProperties LoudnessARATest::makeARAPlaybackRegionProperties (const char* name, double startInModification,
                                                                                    double duration, double startInPlayback)
{
    return { sizeof (PluginARAPlaybackRegionProperties), 0, startInModification, duration, startInPlayback, duration,
             nullptr, nullptr, name, nullptr };
}

void LoudnessARATest::writeARATestWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                                           const juce::AudioChannelSet& layout)
{
    // A JUCE FileOutputStream opens an existing file at its end, so without the deletion the new
    // WAV data would follow the old content.
    file.deleteFile();
    auto fileOutputStream = std::make_unique<juce::FileOutputStream> (file, 32768);
    LOUDNESS_ARA_TEST_EXPECT (fileOutputStream != nullptr && fileOutputStream->openedOk(),
                              "fileOutputStream != nullptr && fileOutputStream->openedOk()");
    juce::WavAudioFormat format;
    // 32 bits per sample are floating-point samples in the WAV writer.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (fileOutputStream.get(), sampleRate, layout, 32, {}, 0));
    // When createWriterFor fails the stream still belongs to the caller, so the unique_ptr gives
    // it up only after this check.
    LOUDNESS_ARA_TEST_EXPECT (writer != nullptr, "writer != nullptr");
    fileOutputStream.release(); // the writer owns the stream now
    // The writer is destroyed on return, which finishes the header and closes the stream, so
    // callers can open the file straight away.
    LOUDNESS_ARA_TEST_EXPECT (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()),
                              "writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples())");
}

// Writes the reader's whole content three times in a row to a temporary WAV file of the same rate
// and layout. The file is deleted with the returned object, so the caller keeps that for as long
// as the file is needed. Three times the source's length must fit in an int.
std::unique_ptr<juce::TemporaryFile> LoudnessARATest::createRepeatedARASourceFile (juce::AudioFormatReader& reader)
{
    const int sampleCount = (int) reader.lengthInSamples;
    const int channelCount = (int) reader.numChannels;
    juce::AudioBuffer<float> sourceBuffer (channelCount, sampleCount);
    LOUDNESS_ARA_TEST_EXPECT (reader.read (&sourceBuffer, 0, sampleCount, 0, true, true),
                              "reader.read(&sourceBuffer, 0, sampleCount, 0, true, true)");

    juce::AudioBuffer<float> repeated (channelCount, sampleCount * 3);
    // Copy n starts at n times the source length: a source of 1000 samples lands at 0, 1000 and
    // 2000.
    for (int copy = 0; copy < 3; ++copy)
        for (int channel = 0; channel < channelCount; ++channel)
            repeated.copyFrom (channel, copy * sampleCount, sourceBuffer, channel, 0, sampleCount);

    auto file = std::make_unique<juce::TemporaryFile> (".wav");
    writeARATestWavFile (file->getFile(), repeated, reader.sampleRate, reader.getChannelLayout());
    return file;
}

// Reads magic, version and the two record counts in that order, which leaves the reader just
// behind them, ready for the first record. Call it on a reader that is still at the start of the
// archive.
std::pair<int, int> LoudnessARATest::readARAArchiveHeader (LoudnessARAArchiveReader& archiveReader)
{
    std::pair<int32_t, int32_t> recordCounts { -1, -1 };
    uint32_t magic = 0;
    LOUDNESS_ARA_TEST_EXPECT (archiveReader.readMagic (magic) && magic == LoudnessARAArchiveFormat::magic,
                              "archiveReader.readMagic(magic) && magic == LoudnessARAArchiveFormat::magic");
    int32_t version = 0;
    LOUDNESS_ARA_TEST_EXPECT (archiveReader.readVersion (version) && version == LoudnessARAArchiveFormat::version,
                              "archiveReader.readVersion(version) && version == LoudnessARAArchiveFormat::version");
    LOUDNESS_ARA_TEST_EXPECT (archiveReader.readInt (recordCounts.first) && archiveReader.readInt (recordCounts.second),
                              "archiveReader.readInt(recordCounts.first) && archiveReader.readInt(recordCounts.second)");
    return recordCounts;
}

// Overwrites byteCount bytes at the offset, lowest byte first: 0x1234 in 4 bytes becomes 34 12 00
// 00. A value too wide for the field loses its high bytes, so 0x12345 in 2 bytes becomes 45 23.
void LoudnessARATest::writeARALittleEndian (uint8_t* data, size_t dataSize, size_t offset, uint64_t value, int byteCount)
{
    // Written so that an offset near the top of size_t cannot wrap past the check.
    LOUDNESS_ARA_TEST_EXPECT (byteCount > 0 && offset <= dataSize && static_cast<size_t> (byteCount) <= dataSize - offset,
                              "byteCount > 0 && offset <= dataSize && static_cast<size_t>(byteCount) <= dataSize - offset");
    // Bytes past the eighth are written as zero, because shifting a 64-bit value by 64 or more is
    // undefined.
    for (int i = 0; i < byteCount; ++i)
        data[offset + (size_t) i] = i < 8 ? (uint8_t) (value >> (8 * i)) : 0;
}
