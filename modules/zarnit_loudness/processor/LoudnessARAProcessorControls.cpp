// The processor's ARA operations behind the interface the editor's ARA controls call.
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARATargetControls.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

namespace
{
    // Forwards each call to the one processor it was built with and keeps no ARA state of its own,
    // so every answer reflects the processor at the moment of the call. Two operations do more
    // than pass their arguments on: storing a selection supplies a null editor, and a view
    // selection is first narrowed to this product's clip type. The processor creates the adapter
    // on first request and owns it from then on.
    class LoudnessARAProcessorControls final : public LoudnessARATargetControls
    {
    public:
        explicit LoudnessARAProcessorControls (LoudnessAudioProcessor& processorToUse) : processor (processorToUse) {}

        bool isBoundToARADocument() const override { return processor.getARADocumentController() != nullptr; }
        LoudnessARADocument* getARADocument() const override { return processor.getARADocument(); }
        PluginARAEditorView* getARAEditorView() const override { return processor.getEditorView(); }
        std::vector<LoudnessARATarget*> getARATargets (ARATargetMode mode) const override { return processor.getARATargets (mode); }
        LoudnessARATarget* getARATargetSelection (ARATargetMode mode) const override { return processor.getARATargetSelection (mode); }
        // The tab attaches with its editor right after; here only the selection is stored.
        void setARATargetSelection (ARATargetMode mode, LoudnessARATarget* target) override
        {
            processor.setARATargetSelection (mode, target, nullptr);
        }
        ARATargetMode getARATargetMode() const override { return processor.getARATargetMode(); }
        void setARATargetMode (ARATargetMode mode) override { processor.setARATargetMode (mode); }
        void attachSelectedARATarget (LoudnessAudioProcessorEditor* editor) override { processor.attachSelectedARATarget (editor); }
        void syncARATargetSelections (ARATargetMode mode, LoudnessAudioProcessorEditor* editor) override
        {
            processor.syncARATargetSelections (mode, editor);
        }
        void refreshARATargetSelections (LoudnessAudioProcessorEditor* editor) override { processor.refreshARATargetSelections (editor); }
        bool selectFromARAViewSelection (const std::vector<PluginARAPlaybackRegion*>& regions,
                                         LoudnessAudioProcessorEditor* editor) override
        {
            std::vector<LoudnessARAPlaybackRegion*> clips;
            // The cast yields null for a null entry or a region of another class, so both are
            // dropped and the remaining clips keep their order: three regions with one foreign
            // entry give two clips.
            for (auto* region : regions)
                if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region))
                    clips.push_back (clip);
            // Runs even when no clip passed the cast, so the processor also receives an empty
            // selection and its result is returned unchanged.
            return processor.selectFromARAViewSelection (clips, editor);
        }
        bool selectionsMatchClip() const override { return processor.selectionsMatchClip(); }
        LoudnessARATarget* getARATargetAttached() const override { return processor.getARATargetAttached(); }
        void forgetAttachedARATarget() override { processor.forgetARATargetAttached(); }
        bool beginARATargetTask (LoudnessARATarget* target, ARATargetTask task) override { return processor.beginARATargetTask (target, task); }
        void resetARATarget (LoudnessARATarget* target, std::function<void()> callback) override
        {
            // The callback arrived by value, so moving it hands over its captures without another
            // copy; it must not be used here afterwards.
            processor.resetARATarget (target, std::move (callback));
        }
        void markARATargetStale (LoudnessARATarget* target) override { processor.markARATargetStale (target); }
        bool isARATargetTaskRunning() const override { return processor.isARATargetTaskRunning(); }
        void closeAttachedAudio() override { processor.closeAttachedAudio(); }
        void runTrackingARAReset (const std::function<void()>& change) override { processor.runTrackingARAReset (change); }

    private:
        // Not owned. The processor holds this object in a member, so the reference stays valid for
        // the adapter's whole life.
        LoudnessAudioProcessor& processor;
    };
}

LoudnessARATargetControls* LoudnessAudioProcessor::getARATargetControls()
{
    // The check has no lock, so calls belong on the message thread: two threads finding null
    // together could each create an adapter, and one would be destroyed while its caller still
    // held it.
    if (araTargetControls == nullptr)
        araTargetControls = std::make_unique<LoudnessARAProcessorControls> (*this);
    // Ownership stays with the processor: callers must not delete the pointer or use it after the
    // processor is gone.
    return araTargetControls.get();
}

#endif
