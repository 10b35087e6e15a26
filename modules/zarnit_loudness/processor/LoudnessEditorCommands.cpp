/*
 * Posts a command to an editor, but drops a refresh or reload while the flag of its kind is still
 * set.
 */
#include "zarnit_loudness/processor/LoudnessEditorCommands.h"

void LoudnessEditorCommands::post (juce::Component& editor, Command command)
{
    if (auto* flags = dynamic_cast<LoudnessEditorCommands*> (&editor))
    {
        if (command == refreshFromParameters && flags->refreshPending.exchange (true))
            return;
        if (command == reloadFromEngine && flags->reloadPending.exchange (true))
            return;
    }
    editor.postCommandMessage (command);
}
