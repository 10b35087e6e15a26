#include "zarnit_common/PluginTests/PluginMessageThread.h"

#include <juce_events/juce_events.h>

void runOnMessageThreadAndWait (std::function<void()> action)
{
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* context) -> void*
        {
            (*static_cast<std::function<void()>*> (context))();
            return nullptr;
        },
        &action);
}
