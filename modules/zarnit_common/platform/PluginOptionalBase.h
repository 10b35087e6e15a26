#pragma once

// Compile-time optional features of a class. The class lists every feature it may carry as a base
// PluginOptionalBase<Feature, enabled>, so that one flag decides whether a build carries a feature
// and the owner's declaration needs no #if around it:
// - switched on, the base brings the feature's members, through PluginOptionalFeature, the link
//   from the feature back to the object carrying it;
// - switched off, it is PluginOptionalBaseDisabled<Feature>, an empty base (no members, no size),
//   for which a declaration of the feature class suffices.
//
// An enabled feature names its owner as Feature::Owner and keeps no data of its own: what it
// touches belongs to the owner, which it reaches with PluginOptionalFeature::ownerOf.

template <typename Feature>
class PluginOptionalBaseDisabled
{
};

template <typename Owner, typename Feature>
class PluginOptionalFeature : public Feature
{
public:
    // The object carrying the feature. The feature is a base of this link and the link a base of
    // the owner, so both steps are casts along the owner's own bases (no stored pointer to keep
    // valid while the owner is built or destroyed).
    static Owner& ownerOf (Feature& feature) { return static_cast<Owner&> (static_cast<PluginOptionalFeature&> (feature)); }
    static const Owner& ownerOf (const Feature& feature)
    {
        return static_cast<const Owner&> (static_cast<const PluginOptionalFeature&> (feature));
    }
};

template <typename Feature, bool enabled>
class PluginOptionalBase;

template <typename Feature>
class PluginOptionalBase<Feature, true> : public PluginOptionalFeature<typename Feature::Owner, Feature>
{
};

template <typename Feature>
class PluginOptionalBase<Feature, false> : public PluginOptionalBaseDisabled<Feature>
{
};
