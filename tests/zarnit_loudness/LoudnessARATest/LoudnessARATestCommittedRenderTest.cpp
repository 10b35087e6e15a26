#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"
#include "zarnit_loudness/ara/ARAClipPlaybackFixture.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"

// The committed-render copy of the harness on a real clip and modification.

using ARATestCommittedRender = ARAClipPlayback;

TEST_F (ARATestCommittedRender, AClipWithoutItsOwnFrozenRenderReadsItsModifications)
{
    ARARampSource audio (2, sourceLength, rate);
    auto* source = loadedSource (audio, false);
    auto* clip = clipOf (source, 0, sourceLength, sourceLength);
    ASSERT_NE (clip, nullptr);
    freeze (*clip, *source, 0, sourceLength);
    const auto own = LoudnessARATest::copyCommittedARARender (clip, 2, 0, sourceLength);
    ASSERT_GT (own.getMagnitude (0, sourceLength), 0.0f);

    // The freeze completion hands the result to the modification; the clip then lets its own go.
    auto* modification = clip->getLoudnessAudioModification();
    modification->addPlaybackOwner (&processor, rate, nullptr);
    modification->updateFromPlaybackRegion (*clip);
    clip->discardLoadedAudio();
    ASSERT_LE (clip->getAudioFile().getRenderedLength(), 0);

    const auto fromModification = LoudnessARATest::copyCommittedARARender (clip, 2, 0, sourceLength);
    EXPECT_EQ (LoudnessARATest::getRenderDelta (own, 0, fromModification, sourceLength).peak, 0.0f);
    modification->removePlaybackOwner (&processor, nullptr);
}
