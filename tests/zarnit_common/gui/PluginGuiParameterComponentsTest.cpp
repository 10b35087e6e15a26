/*
 * Checks how a set of GUI controls is filled from parameter definitions and how it is bound to a
 * processor's host parameters. The fixture builds a processor and an empty control set for each
 * test. One test creates all the controls and compares the choice boxes item by item with the
 * definitions, or with the host range where no names exist. The other walks through the attachment
 * modes and watches whether a moved control reaches the parameter, the engine's store and a
 * gesture listener.
 */
#include "zarnit_common/gui/PluginGuiParameterComponents.h"
#include "zarnit_common/params/PluginParameterChoices.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/GuiTestEnvironment.h"
#include "support/TemporaryHome.h"

namespace
{
// Counts the gestures a host parameter sees.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { begins += starting ? 1 : 0; }
};

struct ParameterControls : ::testing::Test
{
    // Declared first, so the temporary home exists before the processor is built and is removed
    // only after the processor is gone.
    TemporaryHome home;
    LoudnessAudioProcessor processor;
    PluginGuiParameterComponents controls { nullptr };

    // Picks a parameter that is currently off, so that a single click must turn it on. Returns -1
    // if there is none, which the caller has to rule out before using it as an index.
    int firstBoolWithHostParameter() const
    {
        for (int i = 0; i < PluginGuiParameterComponents::boolCount; ++i)
            if (processor.hasBoolParameter (i) && ! processor.getBoolParameter (i).get())
                return i;
        return -1;
    }
};

TEST_F (ParameterControls, ChoiceBoxesFollowTheDefinitionsOrTheHostRange)
{
    controls.createControls (processor, nullptr);
    for (int j = 0; j < PluginGuiParameterComponents::intCount; ++j)
    {
        const auto& box = *controls.intControls[(size_t) j];
        auto choices = getChoiceNames (j).choices;
        if (choices.isEmpty() && processor.hasIntParameter (j))
        {
            // A host range of 0 to 3 gives the names "0", "1", "2", "3". With the maximum in the
            // loop's bound, an end below the start still yields one entry.
            const auto range = processor.getIntParameter (j).getRange();
            for (int v = range.getStart(); v <= std::max (range.getStart(), range.getEnd()); ++v)
                choices.add (juce::String (v));
        }
        int expected = 0;
        // Item positions count only the names that are shown, while ids follow the position in the
        // definition. For "A", "", "C" the box holds two items with the ids 1 and 3, so an id
        // still leads back to its parameter value.
        for (int k = 0; k < choices.size(); ++k)
            if (choices[k].isNotEmpty())
            {
                EXPECT_EQ (box.getItemText (expected), choices[k]) << j;
                EXPECT_EQ (box.getItemId (expected), k + 1) << "an empty choice keeps its id: " << j;
                ++expected;
            }
        EXPECT_EQ (box.getNumItems(), expected) << j;
        if (choices.isEmpty())
        {
            EXPECT_EQ (box.getTextWhenNoChoicesAvailable(), "(no choices)");
        }
        EXPECT_EQ (hasStyleKey (box, "highlight"), getChoiceNames (j).highlight);
    }
}

TEST_F (ParameterControls, ModesOfTheAttachments)
{
    int index = 0;
    while (index < PluginGuiParameterComponents::floatCount
           && ! (processor.hasFloatParameter (index) && processor.getFloatParameter (index).range.getRange().getLength() > 1.0f))
        ++index;
    // The search ends at floatCount when no parameter qualifies, and that must not be used as an
    // index.
    ASSERT_LT (index, PluginGuiParameterComponents::floatCount);
    auto& parameter = processor.getFloatParameter (index);
    auto& slider = *(controls.floatControls[(size_t) index] = std::make_unique<juce::Slider>());

    // Configured only: the parameter's range and texts, but no binding.
    controls.attachFloatControls (controls.floatControls, controls.floatAttachments,
                                  [] (int) { return PluginGuiParameterComponents::AttachmentMode::configureOnly; }, processor);
    EXPECT_EQ (controls.floatAttachments[(size_t) index], nullptr);
    EXPECT_EQ (slider.getMinimum(), parameter.range.start);
    EXPECT_EQ (slider.getMaximum(), parameter.range.end);
    const float before = parameter.get();
    // The synchronous notification makes a listener run before the next line, so an unchanged
    // parameter really means that nothing is bound.
    slider.setValue (parameter.range.end, juce::sendNotificationSync);
    EXPECT_EQ (parameter.get(), before);

    // Attached: the control moves the engine's store through the host parameter.
    const int bool_ = firstBoolWithHostParameter();
    ASSERT_GE (bool_, 0);
    GestureCounter gestures;
    processor.getBoolParameter (bool_).addListener (&gestures);
    // The second round meets controls that already have attachments. If it added a binding instead
    // of replacing or keeping the first, one click would begin two gestures.
    for (int round = 0; round < 2; ++round)
        controls.attachBoolControls (controls.boolControls, controls.boolAttachments, {}, processor);
    controls.boolControls[(size_t) bool_]->triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the results can be
    // read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (processor.getBoolParameter (bool_).get());
    EXPECT_TRUE (processor.getLoudness().getBool (bool_));
    EXPECT_EQ (gestures.begins, 1) << "attached twice, bound once";
    // The listener is a local object and the processor outlives it, so it must be taken off before
    // the test ends.
    processor.getBoolParameter (bool_).removeListener (&gestures);

    // None leaves the control unbound.
    controls.attachBoolControls (controls.boolControls, controls.boolAttachments,
                                 [] (int) { return PluginGuiParameterComponents::AttachmentMode::none; }, processor);
    for (const auto& attachment : controls.boolAttachments)
        EXPECT_EQ (attachment, nullptr);
}
}
