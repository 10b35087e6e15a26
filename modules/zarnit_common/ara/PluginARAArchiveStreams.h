#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

#include <juce_core/juce_core.h>

// The host's archive reader as a seekable input stream. The length is asked once, when the
// stream is made. A read asks the host for the bytes that remain up to the length; when the host
// refuses, the read gives 0 bytes, the position stays and the stream counts as failed.
class PluginARAArchiveInputStream : public juce::InputStream
{
public:
    PluginARAArchiveInputStream (const PluginARAArchivingControllerInterface& host, PluginARAArchivingControllerHostRef hostRef,
                                 PluginARAArchiveReaderHostRef reader);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    // Positions outside 0 ... length are refused.
    bool setPosition (juce::int64 newPosition) override;

    bool hasFailed() const noexcept { return failed; }

private:
    const PluginARAArchivingControllerInterface& host;
    const PluginARAArchivingControllerHostRef hostRef;
    const PluginARAArchiveReaderHostRef reader;
    juce::int64 length = 0, position = 0;
    bool failed = false;
};

// The host's archive writer as an unbuffered output stream: every write is one host write at the
// current position, so the host sees each write as it happens. The position may be moved back
// (to patch sizes written before) and forward (leaving a gap that a later write fills). A
// refused write leaves the position and marks the stream failed.
class PluginARAArchiveOutputStream : public juce::OutputStream
{
public:
    PluginARAArchiveOutputStream (const PluginARAArchivingControllerInterface& host,
                                  PluginARAArchivingControllerHostRef hostRef, PluginARAArchiveWriterHostRef writer);

    void flush() override {}
    // Negative positions are refused.
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

    bool hasFailed() const noexcept { return failed; }

private:
    const PluginARAArchivingControllerInterface& host;
    const PluginARAArchivingControllerHostRef hostRef;
    const PluginARAArchiveWriterHostRef writer;
    juce::int64 position = 0;
    bool failed = false;
};
