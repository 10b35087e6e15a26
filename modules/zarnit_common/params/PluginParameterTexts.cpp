/*
 * Answers text queries by looking up the catalogue record of an index and returning one of its
 * text pointers, so no text is copied. Most getters replace a missing record with that of index 0
 * through infoOrFirst. The float label and description test the pointer themselves and return an
 * empty text instead.
 */
#include "zarnit_common/params/PluginParameterTexts.h"

#include "zarnit_common/params/PluginParameterDefinitions.h"

namespace
{
// Index 0 of each ID and name table doubles as the answer for an unknown index.
template <typename Info>
const Info& infoOrFirst (const Info* info, const Info* first)
{
    // The first record is dereferenced untested. That holds because the catalogue's size checks
    // guarantee a row 0 for each kind.
    return info != nullptr ? *info : *first;
}

const PluginFloatParameterInfo& floatInfo (int index) { return infoOrFirst (findFloatParameterInfo (index), findFloatParameterInfo (0)); }
const PluginIntParameterInfo& intInfo (int index) { return infoOrFirst (findIntParameterInfo (index), findIntParameterInfo (0)); }
const PluginBoolParameterInfo& boolInfo (int index) { return infoOrFirst (findBoolParameterInfo (index), findBoolParameterInfo (0)); }
} // namespace

const char* getFloatParameterId (int index) { return floatInfo (index).id; }
const char* getFloatParameterName (int index) { return floatInfo (index).name; }

const char* getFloatParameterLabel (int index)
{
    const auto* info = findFloatParameterInfo (index);
    // Falling back to float 0 here would caption an unknown index with another parameter's label.
    return info != nullptr ? info->label : "";
}

const char* getFloatParameterDescription (int index)
{
    const auto* info = findFloatParameterInfo (index);
    return info != nullptr ? info->description : "";
}

const char* getIntParameterId (int index) { return intInfo (index).id; }
const char* getIntParameterName (int index) { return intInfo (index).name; }
const char* getIntParameterDescription (int index) { return intInfo (index).description; }

const char* getBoolParameterId (int index) { return boolInfo (index).id; }
const char* getBoolParameterName (int index) { return boolInfo (index).name; }
const char* getBoolParameterLabel (int index) { return boolInfo (index).label; }
const char* getBoolParameterDescription (int index) { return boolInfo (index).description; }
