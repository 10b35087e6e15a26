#pragma once

#include <cstdint>

// Receives the changes of a PluginParams store. Called on the thread that wrote the value,
// while the store's listener lock is held in shared mode: a listener may write the store again
// but must not add or remove listeners of the same store from inside a notification.
//
// flags is the writer's byte, handed on unchanged: 0 is an ordinary change; anything else marks
// a change the listeners treat as already handled.
class PluginParamsListener
{
public:
    virtual ~PluginParamsListener() = default;

    virtual void floatParameterChanged (int /*index*/, float /*oldValue*/, float /*newValue*/, uint8_t /*flags*/) {}
    virtual void intParameterChanged (int /*index*/, int32_t /*oldValue*/, int32_t /*newValue*/, uint8_t /*flags*/) {}
    virtual void boolParameterChanged (int /*index*/, bool /*oldValue*/, bool /*newValue*/, uint8_t /*flags*/) {}

    // A whole set of parameters was replaced at once (a preset or a theme was applied).
    virtual void bulkParametersChanged() {}
};
