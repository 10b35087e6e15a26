#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The in-memory document archive of the test host: what the plug-in writes through the host's
// archive writer and reads back through its reader. Copyable, so that cases can build variants
// of a stored archive. Its address is the archive reader's and writer's host reference.
struct LoudnessARATestArchive
{
    std::vector<uint8_t> bytes;
    // Called by the host's write with the bytes and their count before they are copied.
    std::function<void (const uint8_t*, size_t)> onWrite;
    std::string archiveID = "com.ZarnitSoftware.ZarnitCorvalen.aradocumentarchive.1";
    std::string lastWriteFailure; // "null buffer" or "position overflow"
    int64_t lastWriteLength = 0;
    int64_t lastWritePosition = 0;
    int writeCount = 0;

    PluginARAArchiveReaderHostRef getReaderRef() noexcept { return reinterpret_cast<PluginARAArchiveReaderHostRef> (this); }
    PluginARAArchiveWriterHostRef getWriterRef() noexcept { return reinterpret_cast<PluginARAArchiveWriterHostRef> (this); }
};
