#include "zarnit_common/params/PluginParams.h"

#include <benchmark/benchmark.h>

namespace
{
struct CountingListener : PluginParamsListener
{
    void floatParameterChanged (int, float, float newValue, uint8_t) override { sum += newValue; }
    float sum = 0.0f;
};

// A write that changes the value: clamp, store and a walk over the listeners under the shared
// side of the listener lock, as host automation does on the audio thread.
void changedWrite (benchmark::State& state)
{
    PluginParams store;
    store.setFloatRange (20, 0.0f, 100.0f, 0.0f);
    CountingListener listeners[3];
    for (auto& l : listeners)
        store.addListener (&l);

    float value = 0.0f;
    for (auto _ : state)
    {
        value = value == 1.0f ? 2.0f : 1.0f;
        store.setFloat (20, value);
    }

    benchmark::DoNotOptimize (listeners[0].sum);
    state.SetItemsProcessed (state.iterations());
    for (auto& l : listeners)
        store.removeListener (&l);
}

// Writing the stored value again: returns before any lock.
void unchangedWrite (benchmark::State& state)
{
    PluginParams store;
    CountingListener listener;
    store.addListener (&listener);
    store.setFloat (20, 1.0f);

    for (auto _ : state)
        store.setFloat (20, 1.0f);

    state.SetItemsProcessed (state.iterations());
    store.removeListener (&listener);
}

// A nested write from inside a notification (a listener correcting a dependent parameter).
void nestedWrite (benchmark::State& state)
{
    struct Correcting : PluginParamsListener
    {
        PluginParams* store = nullptr;
        void floatParameterChanged (int index, float, float newValue, uint8_t) override
        {
            if (index == 20)
                store->setFloat (21, newValue * 2.0f);
        }
    };

    PluginParams store;
    Correcting correcting;
    correcting.store = &store;
    store.addListener (&correcting);

    float value = 0.0f;
    for (auto _ : state)
    {
        value = value == 1.0f ? 2.0f : 1.0f;
        store.setFloat (20, value);
    }

    state.SetItemsProcessed (state.iterations());
    store.removeListener (&correcting);
}
} // namespace

BENCHMARK (changedWrite);
BENCHMARK (unchangedWrite);
BENCHMARK (nestedWrite);
