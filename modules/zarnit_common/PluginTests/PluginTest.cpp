#include "zarnit_common/PluginTests/PluginTest.h"

thread_local std::string PluginTest::threadFailureText;
