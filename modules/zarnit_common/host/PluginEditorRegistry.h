#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <set>

// A processor's open editors. An editor is added when it opens and removed when it closes; a
// walk holds the mutex from start to end, so a walk that starts after a removal never reaches
// the removed editor. Any thread; the walk's action must not add or remove editors.
class PluginEditorRegistry
{
public:
    using Editor = juce::AudioProcessorEditor;

    // Inserts the editor when it is not there yet.
    void add (Editor* editor);
    void remove (Editor* editor);

    // Calls the action for every editor, in ascending pointer order, under the mutex.
    template <typename Action>
    void forEach (Action&& action) const
    {
        const std::scoped_lock lock (mutex);
        for (auto* editor : editors)
            action (editor);
    }

    // The open editor that sorts last, null when none is open.
    Editor* last() const;

    int size() const;
    bool empty() const { return size() == 0; }

private:
    mutable std::mutex mutex;
    std::set<Editor*> editors;
};
