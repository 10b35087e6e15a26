#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

// The ARA build's factory: "Zarnit Corvalen ARA" by "Zarnit Software", version 6.1.6, with its
// own document archive ID and no compatible ones. The plug-in entry hands it to hosts; the
// built-in test host uses the same one. Any thread.
const PluginARAFactory& getLoudnessARAFactory();
