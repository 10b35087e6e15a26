// Damaged and hostile state chunks through the processor's state restore: a seeded table of
// mutations of a real chunk. None may crash or hang; a refused chunk changes nothing; an accepted
// one leaves every parameter a real number.

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/CapturedLog.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<char>;

// Position i in the result is parameter i, so two snapshots can be compared element by element.
std::vector<float> floatsOf (const PluginParams& store)
{
    std::vector<float> values;
    for (int i = 0; i < PluginParameterState::floatCount; ++i)
        values.push_back (store.getFloat (i));
    return values;
}

// Copies the state out of the block, because the mutations need a container they can grow and
// shrink, and the bytes must outlive the block.
Bytes saved (LoudnessAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* data = static_cast<const char*> (block.getData());
    return Bytes (data, data + block.getSize());
}

// Puts the length field back in line with the bytes, so that the XML inside is what is tested.
void refreshLength (Bytes& chunk)
{
    // Nine bytes lie outside the counted text: eight before it, with the length in bytes 4 to 7,
    // and one after it. On a shorter chunk the unsigned subtraction would wrap round to a huge
    // length.
    if (chunk.size() < 9)
        return;
    const auto length = (uint32_t) (chunk.size() - 9);
    // Low byte first: a length of 300 (0x12c) puts 0x2c in byte 4, 0x01 in byte 5 and zeros in the
    // other two.
    for (int b = 0; b < 4; ++b)
        chunk[(size_t) (4 + b)] = (char) ((length >> (8 * b)) & 0xff);
}

// The offset counts from the start of the whole chunk, header included. The insertion may move the
// buffer, so iterators taken before the call are no longer valid.
void insertText (Bytes& chunk, size_t at, const std::string& text)
{
    chunk.insert (chunk.begin() + (std::ptrdiff_t) at, text.begin(), text.end());
    refreshLength (chunk);
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Changes the chunk in place and takes its random numbers from the caller's generator. Each draw
// advances that shared sequence, so adding or reordering rows changes the chunks of the rows after
// them.
struct Mutation
{
    const char* what;
    std::function<void (Bytes&, std::mt19937&)> apply;
};

// Just after the root's opening tag: where an attacker's elements land inside the root.
size_t insideRoot (const Bytes& chunk)
{
    // The string keeps the header's bytes, zeros included, so the offset found in it can be used
    // on the chunk directly. The chunk must still hold its root tag.
    const std::string text (chunk.begin(), chunk.end());
    const auto root = text.find ("<ZarnitCorvalen");
    return text.find ('>', root) + 1;
}

const std::vector<Mutation>& mutations()
{
    // The entries expect a chunk longer than nine bytes, as several take a remainder by the size
    // less nine. Plain truncation can leave nothing at all; the one that keeps the length in line
    // leaves at least nine bytes.
    static const std::vector<Mutation> list = {
        { "truncation", [] (Bytes& c, std::mt19937& r) { c.resize (r() % c.size()); } },
        { "truncation, length kept in line", [] (Bytes& c, std::mt19937& r) { c.resize (9 + r() % (c.size() - 9)); refreshLength (c); } },
        { "bit flips", [] (Bytes& c, std::mt19937& r) { for (int i = 0; i < 8; ++i) c[r() % c.size()] ^= (char) (1 << (r() % 8)); } },
        { "byte run", [] (Bytes& c, std::mt19937& r) {
              // The run may begin in the header and stops at the chunk's end: ten bytes before it,
              // at most ten are overwritten.
              const size_t at = r() % c.size(), length = std::min<size_t> (1 + r() % 64, c.size() - at);
              std::fill_n (c.begin() + (std::ptrdiff_t) at, length, (char) (r() % 256)); } },
        { "duplicated section", [] (Bytes& c, std::mt19937& r) {
              // Stays clear of the header and the last byte: in a chunk of 1000 bytes the section
              // starts between 8 and 998, and a start at 998 leaves a length of 1.
              const size_t at = 8 + r() % (c.size() - 9), length = std::min<size_t> (1 + r() % 400, c.size() - 1 - at);
              // Copied out first, since a vector may not be given a range of itself to insert.
              const Bytes section (c.begin() + (std::ptrdiff_t) at, c.begin() + (std::ptrdiff_t) (at + length));
              c.insert (c.begin() + (std::ptrdiff_t) (8 + r() % (c.size() - 9)), section.begin(), section.end());
              refreshLength (c); } },
        { "length field", [] (Bytes& c, std::mt19937& r) {
              // The whole size is nine more than the right length, the size less ten is one short
              // of it.
              const uint32_t values[] = { 0, 1, (uint32_t) c.size(), (uint32_t) c.size() - 10, 0x7fffffff, 0xffffffff, (uint32_t) r() };
              const uint32_t v = values[r() % std::size (values)];
              // Written by hand, as refreshLength would undo the mismatch wanted here.
              for (int b = 0; b < 4; ++b) c[(size_t) (4 + b)] = (char) ((v >> (8 * b)) & 0xff); } },
        { "deep nesting", [] (Bytes& c, std::mt19937& r) {
              // Opening and closing tags match in number, so the XML stays well formed and only
              // its depth, 20 to 60019, is unusual.
              const int depth = 20 + (int) (r() % 60000);
              insertText (c, insideRoot (c), repeated ("<n>", depth) + repeated ("</n>", depth)); } },
        { "unclosed nesting", [] (Bytes& c, std::mt19937& r) { insertText (c, insideRoot (c), repeated ("<n>", 1000 + (int) (r() % 50000))); } },
        { "wide elements", [] (Bytes& c, std::mt19937& r) { insertText (c, insideRoot (c), repeated ("<w a=\"1\"/>", 1 + (int) (r() % 80000))); } },
        { "wide attributes", [] (Bytes& c, std::mt19937& r) {
              // The attribute names are numbered because XML allows a name only once in an
              // element.
              std::string attributes = "<w";
              for (int i = 0, n = 1 + (int) (r() % 20000); i < n; ++i)
                  attributes += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
              insertText (c, insideRoot (c), attributes + "/>"); } },
        { "values made text", [] (Bytes& c, std::mt19937& r) {
              // Overwrites the first character after an opening quote, so "-19" may become "x19";
              // an empty value loses its closing quote instead. The size is unchanged, so the
              // length field still fits.
              std::string text (c.begin(), c.end());
              for (int i = 0; i < 20; ++i)
                  if (const auto quote = text.find ("=\"", r() % text.size()); quote != std::string::npos && quote + 2 < text.size())
                      text[quote + 2] = "xN-e."[r() % 5];
              c.assign (text.begin(), text.end()); } },
        { "huge numbers", [] (Bytes& c, std::mt19937& r) {
              std::string text (c.begin(), c.end());
              // 18 is the length of the text searched for, which puts the offset on the first
              // character of the value.
              const auto at = text.find ("targetLoudnessV2=\"") + 18;
              const char* values[] = { "1e999", "-1e999", "nan", "inf", "1e-999", "99999999999999999999999999999", "" };
              text.replace (at, text.find ('"', at) - at, values[r() % std::size (values)]);
              c.assign (text.begin(), text.end());
              refreshLength (c); } },
    };
    return list;
}

class StateChunkFuzzTest : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F (StateChunkFuzzTest, DamagedChunksNeverCrashAndNeverLeaveNonFiniteParameters)
{
    LoudnessAudioProcessor processor;
    processor.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -19.0f);
    const Bytes pristine = saved (processor);
    // The fixed seed gives the same chunks on every run, so the mutation and round in a failure
    // message are enough to find it again.
    std::mt19937 random (20261219);

    for (const auto& mutation : mutations())
        for (int round = 0; round < 12; ++round)
        {
            Bytes chunk = pristine;
            mutation.apply (chunk, random);
            // Taken anew each round: the processor is kept, so a chunk accepted earlier may have
            // changed the values.
            const auto before = floatsOf (processor.getLoudness());
            CapturedLog log;
            processor.setStateInformation (chunk.data(), (int) chunk.size());
            const auto after = floatsOf (processor.getLoudness());

            // The message is the only sign of a refusal used here. If its wording changes, the
            // comparison below is skipped without a failure.
            if (log.contains ("Ignored a saved state"))
            {
                EXPECT_EQ (after, before) << mutation.what << " round " << round;
            }
            for (int i = 0; i < PluginParameterState::floatCount; ++i)
                ASSERT_TRUE (std::isfinite (after[(size_t) i])) << mutation.what << " round " << round << " float " << i;
        }
}

TEST_F (StateChunkFuzzTest, NestedAndUnknownElementsAreRefusedOrDropped)
{
    LoudnessAudioProcessor processor;
    processor.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -19.0f);
    const Bytes pristine = saved (processor);
    // Live value and saved value now differ, so -30 afterwards means the chunk was refused and -19
    // that it was loaded.
    processor.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -30.0f);

    Bytes nested = pristine;
    insertText (nested, insideRoot (nested), repeated ("<n>", 100000) + repeated ("</n>", 100000));
    {
        CapturedLog log;
        processor.setStateInformation (nested.data(), (int) nested.size());
        EXPECT_TRUE (log.contains ("nests deeper"));
    }
    EXPECT_EQ (processor.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -30.0f);

    Bytes unknown = pristine;
    insertText (unknown, insideRoot (unknown), "<Junk><More a=\"1\"/></Junk><ABSlotsStringIDsX/>");
    processor.setStateInformation (unknown.data(), (int) unknown.size());
    // The known parameters are loaded although unknown elements stand beside them.
    EXPECT_EQ (processor.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -19.0f);
    const std::string resaved = [&] { const auto b = saved (processor); return std::string (b.begin(), b.end()); }();
    EXPECT_EQ (resaved.find ("Junk"), std::string::npos) << "unknown elements are not saved again";
    EXPECT_EQ (resaved.find ("ABSlotsStringIDsX"), std::string::npos);
}
