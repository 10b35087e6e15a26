/*
 * Fits target loudness histograms from a source histogram and checks the bucket counts for the
 * uniform, normal, reference and source shapes. The fixture fills the source, fit stores the shape
 * in the settings and calls fitDistributions on the histograms, and the counts are read back
 * through target(). Buckets are 0.01 wide from -70 up to 20, and unless a test changes the
 * settings the source range -40 to -10 is mapped onto the target range -24.5 to -21.5, which is
 * 300 buckets.
 */
#include "zarnit_loudness/metering/LoudnessDistribution.h"
#include "zarnit_loudness/metering/LoudnessHistograms.h"
#include "zarnit_loudness/metering/LoudnessMeasurementRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace
{
constexpr int type = LOUDNESS_TYPE_MOMENTARY;

struct DistributionFixture : ::testing::Test
{
    // Some tests call this again inside a loop to start a case afresh. It empties the histograms
    // through configure and rewrites the four range settings, but the shape, skew and low-level
    // type keep what the previous case gave them.
    void SetUp() override
    {
        histograms.configure (1, -70.0f, 20.0f, 0.01f, nullptr, LoudnessHistograms::allTypesEnabled(),
                              LoudnessHistograms::allMeasurementsEnabled());
        settings.targetLoudness = -23.0f;
        settings.targetTolerance = 1.5f;
        settings.sourceMin.fill (-40.0f);
        settings.sourceMax.fill (-10.0f);
    }

    // Values are placed half a bucket above the lower edge, so float rounding cannot push them
    // into a neighbouring bucket.
    static float bucketCentre (int k) { return -70.0f + ((float) k + 0.5f) * 0.01f; }

    // n values spread evenly over [low, high) on bucket centres.
    void addSource (float low, float high, int n)
    {
        const int first = (int) std::lround ((low + 70.0f) * 100.0f);
        const int last = (int) std::lround ((high + 70.0f) * 100.0f);
        // Multiplying before dividing spreads the values without drift, and 64 bits keep the
        // product from overflowing for large n. From -35 to -15 there are 2000 buckets, so 1000
        // values fill every second one and 100000 put 50 in each; the bucket at high itself gets
        // none.
        for (int i = 0; i < n; ++i)
            histograms.addValue (0, type, MEASUREMENT_TYPE_SOURCE, bucketCentre (first + (int) ((int64_t) i * (last - first) / n)));
    }

    void addRandomSource (int n, unsigned seed)
    {
        std::mt19937 random (seed);
        std::normal_distribution<float> loudness (-24.0f, 5.0f);
        while (n > 0)
        {
            // Values outside -39 to -11 are drawn again without counting, so exactly n are stored
            // and all of them lie inside the source range of -40 to -10. The fixed seed makes the
            // set repeatable for a given standard library.
            const float v = loudness (random);
            if (v < -39.0f || v > -11.0f)
                continue;
            histograms.addValue (0, type, MEASUREMENT_TYPE_SOURCE, v);
            --n;
        }
    }

    void fit (int shape, const LoudnessMeasurementRecord* reference = nullptr)
    {
        // The shape stays in the settings after the call, so a later direct call to
        // fitDistributions uses it again.
        settings.distributionType = shape;
        histograms.fitDistributions (distribution, settings, reference);
    }

    const std::vector<int32_t>& target() const { return histograms.getHistogramCounts (0, type, MEASUREMENT_TYPE_TARGET); }
    const std::vector<int32_t>& source() const { return histograms.getHistogramCounts (0, type, MEASUREMENT_TYPE_SOURCE); }
    int bucket (float v) const { return histograms.getBucketIndex (v); }
    // The range is half open, without bucket `to`. The 64-bit start value sets the type of the
    // whole sum, which would otherwise be added up in 32 bits.
    int64_t sum (int from, int to) const { return std::accumulate (target().begin() + from, target().begin() + to, int64_t { 0 }); }

    LoudnessHistograms histograms;
    LoudnessDistribution distribution;
    LoudnessDistributionSettings settings;
};

TEST_F (DistributionFixture, UniformShapeGivesEqualCounts)
{
    addSource (-35.0f, -15.0f, 1000);
    fit (LOUDNESS_DISTRIBUTION_UNIFORM);

    // 1000 values over 300 buckets is 3.33 each, cut to 3. The remainder is not handed out, so the
    // in-range sum falls short of 1000, and the first bucket may be left empty.
    const int tb0 = bucket (-24.5f), tb1 = bucket (-21.5f);
    ASSERT_EQ (tb1 - tb0, 300);
    EXPECT_TRUE (target()[(size_t) tb0] == 0 || target()[(size_t) tb0] == 3);
    for (int j = tb0 + 1; j < tb1; ++j)
        ASSERT_EQ (target()[(size_t) j], 3) << j;
    const int64_t inRange = sum (tb0, tb1);
    EXPECT_EQ (histograms.getHistogramTotal (0, type, MEASUREMENT_TYPE_TARGET), inRange) << "nothing outside the target range";
}

TEST_F (DistributionFixture, EmptySourceGivesEmptyTargetForEveryShape)
{
    for (int shape : { LOUDNESS_DISTRIBUTION_UNIFORM, LOUDNESS_DISTRIBUTION_NORMAL, LOUDNESS_DISTRIBUTION_REFERENCE, LOUDNESS_DISTRIBUTION_SOURCE })
    {
        SetUp();
        fit (shape);
        EXPECT_EQ (histograms.getHistogramTotal (0, type, MEASUREMENT_TYPE_TARGET), 0) << shape;
        EXPECT_EQ (std::accumulate (target().begin(), target().end(), int64_t { 0 }), 0) << shape;
    }
}

TEST_F (DistributionFixture, SourceShapeOnIdenticalRangesReproducesTheSource)
{
    settings.targetLoudness = -25.0f;
    settings.targetTolerance = 15.0f; // -40 .. -10, the source range
    addRandomSource (5000, 7);
    fit (LOUDNESS_DISTRIBUTION_SOURCE);

    const int sb0 = bucket (-40.0f), sb1 = bucket (-10.0f);
    int64_t sourceInRange = 0;
    for (int j = sb0; j < sb1; ++j)
    {
        // Equal ranges map each bucket onto itself, so rounding can move a count by one at most,
        // while the sum below still has to match exactly.
        EXPECT_NEAR (target()[(size_t) j], source()[(size_t) j], 1) << j;
        sourceInRange += source()[(size_t) j];
    }
    EXPECT_EQ (sum (sb0, sb1), sourceInRange) << "the last bucket absorbs the rounding";
}

TEST_F (DistributionFixture, ValuesOutsideTheSourceRangeAreCarriedOverShifted)
{
    const struct
    {
        // Low-level type 0 carries the values below the source range over; with 3 and 1 they are
        // left out. Values above the range are carried over in all three cases.
        int lowLevelType;
        bool belowCopied;
    } cases[] = { { 0, true }, { 3, false }, { 1, false } };

    for (const auto& c : cases)
    {
        SetUp();
        settings.lowLevelType = c.lowLevelType;
        addSource (-30.0f, -20.0f, 600);
        for (int i = 0; i < 7; ++i)
            histograms.addValue (0, type, MEASUREMENT_TYPE_SOURCE, bucketCentre (bucket (-50.0f)));
        for (int i = 0; i < 5; ++i)
            histograms.addValue (0, type, MEASUREMENT_TYPE_SOURCE, bucketCentre (bucket (-5.0f)));
        fit (LOUDNESS_DISTRIBUTION_UNIFORM);

        // Each side moves by the distance between its own range edges. Below, 4550 - 3000 = 1550
        // buckets takes -50 to -34.5; above, 4850 - 6000 = -1150 takes -5 to -16.5. The sums over
        // each side then show that nothing else landed there.
        const int belowShift = bucket (-24.5f) - bucket (-40.0f);
        const int aboveShift = bucket (-21.5f) - bucket (-10.0f);
        EXPECT_EQ (target()[(size_t) (bucket (-50.0f) + belowShift)], c.belowCopied ? 7 : 0) << c.lowLevelType;
        EXPECT_EQ (sum (0, bucket (-24.5f)), c.belowCopied ? 7 : 0) << c.lowLevelType;
        EXPECT_EQ (target()[(size_t) (bucket (-5.0f) + aboveShift)], 5) << c.lowLevelType;
        EXPECT_EQ (sum (bucket (-21.5f), histograms.getBucketCount()), 5) << c.lowLevelType;
    }
}

// Skew-normal density from its definition, independent of the library the fit uses.
double skewNormalDensity (double x, double location, double scale, double shape)
{
    const double z = (x - location) / scale;
    const double phi = std::exp (-0.5 * z * z) / std::sqrt (2.0 * M_PI);
    // erfc (-a / sqrt (2)) / 2 is the standard normal distribution function at a, here a = shape x
    // z. For shape 0 it is 0.5, which cancels the leading 2 and leaves the plain normal density.
    const double cumulative = 0.5 * std::erfc (-shape * z / std::sqrt (2.0));
    return 2.0 / scale * phi * cumulative;
}

TEST_F (DistributionFixture, NormalShapeFollowsTheSkewNormalDensity)
{
    addSource (-35.0f, -15.0f, 100000);
    const int tb0 = bucket (-24.5f), tb1 = bucket (-21.5f);
    const auto mass = (double) histograms.getHistogramTotal (0, type, MEASUREMENT_TYPE_SOURCE); // all inside the source range
    // The average count, 100000 / 300 = 333.3, which the density then scales up or down for each
    // bucket.
    const double perBucket = mass / (tb1 - tb0);

    for (float skew : { 0.0f, 3.0f, -2.0f })
    {
        settings.distributionSkew = skew;
        // Only the target is cleared between skews; the source values added once above serve all
        // three fits.
        histograms.clear (type, MEASUREMENT_TYPE_TARGET);
        fit (LOUDNESS_DISTRIBUTION_NORMAL);

        // The density has mass outside [0, 1], so it is divided by its integral over that
        // interval. Simpson's rule weights the points 1, 4, 2, ... 4, 1 and needs an even number
        // of steps.
        double normaliser = 0.0; // Simpson's rule over [0, 1]
        constexpr int steps = 2000;
        for (int i = 0; i <= steps; ++i)
        {
            const double weight = i == 0 || i == steps ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
            normaliser += weight * skewNormalDensity ((double) i / steps, 0.5, 0.5, skew);
        }
        normaliser /= 3.0 * steps;

        for (int j = tb0 + 1; j < tb1; ++j)
        {
            // The bucket's lower edge as a fraction of the target range. Halfway, with no skew,
            // the density is 0.798 and the normaliser 0.683, so about 390 values are expected.
            const double x = ((j * 0.01 - 70.0) - (-24.5)) / 3.0;
            const double expected = perBucket * skewNormalDensity (x, 0.5, 0.5, skew) / normaliser;
            // Cutting to whole counts can take away almost 1, and the last hundredth absorbs
            // floating-point differences.
            ASSERT_NEAR (target()[(size_t) j], expected, 1.01) << "skew " << skew << " bucket " << j;
        }
        if (skew != 0.0f)
            continue;
        // Unskewed: symmetric around the target, in-range sum the source mass less truncation.
        const int64_t inRange = sum (tb0, tb1);
        EXPECT_LE (inRange, (int64_t) mass);
        // Each of the 300 buckets can lose less than one value to truncation, so that is the
        // largest possible shortfall.
        EXPECT_GE (inRange, (int64_t) mass - (tb1 - tb0));
        // Bucket tb0 + i stands for x = i / 300 and tb1 - i for 1 - x, which have equal density.
        // Bucket tb0 + 150 is its own mirror image, so the loop ends before it.
        for (int i = 1; i < 150; ++i)
            ASSERT_NEAR (target()[(size_t) (tb0 + i)], target()[(size_t) (tb1 - i)], 1) << i;
    }
}

TEST_F (DistributionFixture, NonFiniteSkewFitsAsNoSkew)
{
    addSource (-35.0f, -15.0f, 3000);
    settings.distributionSkew = 0.0f;
    fit (LOUDNESS_DISTRIBUTION_NORMAL);
    // A copy, since target() returns a reference to counts that the next fits overwrite.
    const auto unskewed = target();

    for (float skew : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        // A new object for each skew, so getLastShape can only report what this fit set, not a
        // value left by the unskewed one. That is also why fit(), which uses the fixture's object,
        // is bypassed.
        LoudnessDistribution fresh;
        settings.distributionSkew = skew;
        histograms.clear (type, MEASUREMENT_TYPE_TARGET);
        EXPECT_NO_THROW (histograms.fitDistributions (fresh, settings, nullptr)) << skew;
        EXPECT_EQ (target(), unskewed) << skew;
        EXPECT_EQ (fresh.getLastShape(), 0.0f);
    }
}

TEST_F (DistributionFixture, NonFiniteRangeEdgesLeaveTheTargetEmpty)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* what;
        float target, tolerance, sourceMin, sourceMax;
    } cases[] = {
        { "target", nan, 1.5f, -40.0f, -10.0f },
        { "tolerance", -23.0f, inf, -40.0f, -10.0f },
        { "source minimum", -23.0f, 1.5f, -inf, -10.0f },
        { "source maximum", -23.0f, 1.5f, -40.0f, nan },
    };

    for (const auto& c : cases)
        for (int shape : { LOUDNESS_DISTRIBUTION_UNIFORM, LOUDNESS_DISTRIBUTION_NORMAL, LOUDNESS_DISTRIBUTION_SOURCE })
        {
            // Needed for every shape, because the case before has left a NaN or infinity in the
            // range settings and the valid first fit would fail with it.
            SetUp();
            addSource (-35.0f, -15.0f, 500);
            fit (LOUDNESS_DISTRIBUTION_UNIFORM); // a previous fit that must not survive
            settings.targetLoudness = c.target;
            settings.targetTolerance = c.tolerance;
            settings.sourceMin.fill (c.sourceMin);
            settings.sourceMax.fill (c.sourceMax);
            EXPECT_NO_THROW (fit (shape)) << c.what;
            // Zero here means the failed fit emptied the target itself, as no clear is called
            // between the two fits.
            EXPECT_EQ (histograms.getHistogramTotal (0, type, MEASUREMENT_TYPE_TARGET), 0) << c.what << " " << shape;
        }
}

TEST_F (DistributionFixture, ReferenceShapeFollowsTheReferenceValues)
{
    addSource (-35.0f, -15.0f, 900);
    const int tb0 = bucket (-24.5f), tb1 = bucket (-21.5f);
    // Without reference values: the uniform cumulative rule, every bucket R/300 within rounding.
    fit (LOUDNESS_DISTRIBUTION_REFERENCE);
    // The full 900 arrive: working from cumulative counts passes rounding on to the next bucket,
    // so none is lost as it is with the uniform shape.
    EXPECT_EQ (sum (tb0, tb1), 900);
    for (int j = tb0; j < tb1; ++j)
        ASSERT_NEAR (target()[(size_t) j], 3.0, 1.0) << j;

    // Every reference value at a quarter of the target range: all mass in the bucket at -23.75.
    LoudnessMeasurementRecord reference;
    reference.present[type] = true;
    // Reference values are fractions of the target range: -24.5 + 0.25 x 3 = -23.75.
    reference.referenceValues[type].assign (50, 0.25f);
    histograms.clear (type, MEASUREMENT_TYPE_TARGET);
    fit (LOUDNESS_DISTRIBUTION_REFERENCE, &reference);
    // The added half bucket aims at the centre, so rounding at the edge cannot select the bucket
    // below.
    const int quarter = bucket (-23.75f + 0.005f);
    EXPECT_EQ (target()[(size_t) quarter], 900) << quarter;
    EXPECT_EQ (sum (tb0, tb1), 900);
}

TEST (LoudnessDistributionShape, SkewUpdatesTheUnitRangeMass)
{
    LoudnessDistribution distribution;
    EXPECT_STREQ (distribution.getObserverName(), "LoudnessDistribution");
    // Before any skew is set, the getters report these placeholder values instead of a computed
    // mass.
    EXPECT_EQ (distribution.getCdfAtZero(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (distribution.getNormaliser(), 1.0f);

    distribution.setSkew (0.0f);
    // Location 0.5, scale 0.5: [0, 1] is the mean +- one standard deviation.
    EXPECT_NEAR (distribution.getNormaliser(), std::erf (1.0 / std::sqrt (2.0)), 1e-5);
    // The distribution function at 0, one deviation below the mean, is 0.159. At 1 it is 0.841,
    // and the difference of 0.683 is the normaliser checked above.
    EXPECT_NEAR (distribution.getCdfAtZero(), 0.5 * std::erfc (1.0 / std::sqrt (2.0)), 1e-5);
}
} // namespace
