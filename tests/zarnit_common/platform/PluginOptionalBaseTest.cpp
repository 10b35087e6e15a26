#include "zarnit_common/platform/PluginOptionalBase.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace
{
    class Carrier;

    // Compiled out: a declaration is all its slot needs.
    class SwitchedOffFeature;

    class CountingFeature
    {
    public:
        using Owner = Carrier;
        int countThroughOwner();
        int step = 1; // a member of its own, so that the feature is no empty base at the owner's address
    };

    // A base with data ahead of the feature puts the feature at an offset inside the owner, where
    // a link that only reinterpreted the feature's address would miss the owner.
    struct LeadingData
    {
        virtual ~LeadingData() = default;
        double values[3] {};
    };

    class Carrier : public LeadingData,
                  public PluginOptionalBase<SwitchedOffFeature, false>,
                  public PluginOptionalBase<CountingFeature, true>
    {
    public:
        int count = 0;
    };

    int CountingFeature::countThroughOwner() { return PluginOptionalFeature<Carrier, CountingFeature>::ownerOf (*this).count += step; }
}

TEST (PluginOptionalBaseTest, EnabledFeatureReachesItsOwnerAndDisabledSlotIsEmpty)
{
    static_assert (std::is_empty_v<PluginOptionalBase<SwitchedOffFeature, false>>);
    static_assert (std::is_base_of_v<CountingFeature, PluginOptionalBase<CountingFeature, true>>);

    using Link = PluginOptionalFeature<Carrier, CountingFeature>;
    Carrier owner;
    CountingFeature& feature = owner;
    ASSERT_NE (static_cast<void*> (&feature), static_cast<void*> (&owner)); // the offset the link must undo
    EXPECT_EQ (&Link::ownerOf (feature), &owner);
    EXPECT_EQ (&Link::ownerOf (static_cast<const CountingFeature&> (feature)), &owner);
    EXPECT_EQ (feature.countThroughOwner(), 1);
    EXPECT_EQ (owner.count, 1);
}
