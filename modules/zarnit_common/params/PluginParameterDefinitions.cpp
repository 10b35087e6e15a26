/*
 * Expands one catalogue table once per kind into constant arrays of float, int and bool records,
 * and checks at compile time that rows and host positions fit together. From the host positions it
 * derives a single registration order across the three kinds. ParameterDefinitions::visit walks
 * that order and calls back for the definitions that the given build publishes, while the find
 * functions index the record arrays directly. The shared data is constant, so the calls need no
 * particular order.
 */
#include "zarnit_common/params/PluginParameterDefinitions.h"

#include <algorithm>
#include <array>
#include <limits>

namespace
{
// Column tokens of the catalogue table.
#define NO_CENTRE std::numeric_limits<float>::infinity()

// A table row supplies only the endings of the enumerator names: NOT_ARA in the builds column
// becomes PLUGIN_PARAM_BUILDS_NOT_ARA, and an ending without an enumerator does not compile. The
// initialiser is positional, so it must follow the field order of the struct, where the
// description stands before the host position although the row has it last.
#define PLUGIN_PARAM_FLOAT(index, constant, id, name, label, host, builds, minimum, maximum, interval, centre,      \
                           symmetric, automatable, meta, category, reset, defaultValue, description)                 \
    PluginFloatParameterInfo { index, id, name, label, description, host, PLUGIN_PARAM_BUILDS_##builds, minimum, maximum, \
                               interval, centre, symmetric, automatable, meta, PLUGIN_PARAM_CATEGORY_##category,    \
                               PLUGIN_PARAM_RESET_##reset, defaultValue },
// Rows of the other kinds expand to nothing, so this include yields float records only. The row
// macros are undefined after the array because the next section gives them different bodies.
#define PLUGIN_PARAM_INT(...)
#define PLUGIN_PARAM_BOOL(...)
constexpr PluginFloatParameterInfo floatInfos[] = {
#include "zarnit_common/params/PluginParameterCatalogue.inc"
};
#undef PLUGIN_PARAM_FLOAT
#undef PLUGIN_PARAM_INT
#undef PLUGIN_PARAM_BOOL

#define PLUGIN_PARAM_FLOAT(...)
#define PLUGIN_PARAM_INT(index, constant, id, name, host, builds, minimum, maximum, automatable, meta, reset,       \
                         defaultValue, description)                                                                \
    PluginIntParameterInfo { index, id, name, description, host, PLUGIN_PARAM_BUILDS_##builds, minimum, maximum,          \
                             automatable, meta, PLUGIN_PARAM_RESET_##reset, defaultValue },
#define PLUGIN_PARAM_BOOL(...)
constexpr PluginIntParameterInfo intInfos[] = {
#include "zarnit_common/params/PluginParameterCatalogue.inc"
};
#undef PLUGIN_PARAM_FLOAT
#undef PLUGIN_PARAM_INT
#undef PLUGIN_PARAM_BOOL

#define PLUGIN_PARAM_FLOAT(...)
#define PLUGIN_PARAM_INT(...)
// The default is pasted onto an enumerator too, because a bool default can depend on the build.
// getBoolParameterDefault resolves it.
#define PLUGIN_PARAM_BOOL(index, constant, id, name, label, host, builds, automatable, meta, reset, defaultValue,   \
                          description)                                                                             \
    PluginBoolParameterInfo { index, id, name, label, description, host, PLUGIN_PARAM_BUILDS_##builds, automatable, meta, \
                              PLUGIN_PARAM_RESET_##reset, PLUGIN_PARAM_DEFAULT_##defaultValue },
constexpr PluginBoolParameterInfo boolInfos[] = {
#include "zarnit_common/params/PluginParameterCatalogue.inc"
};
#undef PLUGIN_PARAM_FLOAT
#undef PLUGIN_PARAM_INT
#undef PLUGIN_PARAM_BOOL

#undef NO_CENTRE

// Each row must sit at its own index, or the enumerations and the records would disagree.
template <typename Info, size_t N>
constexpr bool rowsInIndexOrder (const Info (&infos)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (infos[i].index != static_cast<int> (i))
            return false;
    return true;
}

// The order check alone would accept a table that lost its last row: 206 float rows can still be
// in order. Comparing the size with the count of 207 catches that.
static_assert (std::size (floatInfos) == PLUGIN_PARAM_FLOAT_COUNT && rowsInIndexOrder (floatInfos));
static_assert (std::size (intInfos) == PLUGIN_PARAM_INT_COUNT && rowsInIndexOrder (intInfos));
static_assert (std::size (boolInfos) == PLUGIN_PARAM_BOOL_COUNT && rowsInIndexOrder (boolInfos));

// The registration order, derived from the host positions of the rows.
enum DefinitionKind : int
{
    // Marks a position that no row has taken yet.
    DEFINITION_NONE,
    DEFINITION_FLOAT,
    DEFINITION_INT,
    DEFINITION_BOOL
};

// One place in the registration order: the kind selects the record array and the index selects the
// row in it.
struct OrderEntry
{
    DefinitionKind kind = DEFINITION_NONE;
    int index = -1;
};

template <typename Info, size_t N>
constexpr int highestPosition (const Info (&infos)[N])
{
    int highest = 0;
    for (const auto& info : infos)
        highest = info.hostPosition > highest ? info.hostPosition : highest;
    return highest;
}

// The highest position equals the number of definitions only if the positions have no gaps, which
// the check of registrationOrder.valid proves further down.
constexpr int definitionCount = std::max ({ highestPosition (floatInfos), highestPosition (intInfos), highestPosition (boolInfos) });

// Enters the rows of one kind into the shared order. Returns false at the first position that is
// already taken, whether by a row of the same kind or by one placed earlier.
template <typename Info, size_t N>
constexpr bool place (std::array<OrderEntry, definitionCount>& order, DefinitionKind kind, const Info (&infos)[N])
{
    for (size_t i = 0; i < N; ++i)
    {
        const int position = infos[i].hostPosition;
        if (position == 0)
            continue;
        // Positions count from 1 and entries from 0, so position 1 goes to entry 0. No position
        // can exceed the array, since its size is the maximum over the same rows.
        auto& entry = order[static_cast<size_t> (position - 1)];
        if (entry.kind != DEFINITION_NONE)
            return false;
        entry = { kind, static_cast<int> (i) };
    }
    return true;
}

struct RegistrationOrder
{
    std::array<OrderEntry, definitionCount> entries {};
    bool valid = false;
};

constexpr RegistrationOrder makeRegistrationOrder()
{
    RegistrationOrder order;
    order.valid = place (order.entries, DEFINITION_FLOAT, floatInfos) && place (order.entries, DEFINITION_INT, intInfos)
                  && place (order.entries, DEFINITION_BOOL, boolInfos);
    // Finds the gaps that place cannot see: with positions 1, 2 and 4 the array has four entries,
    // and the third stays DEFINITION_NONE.
    for (const auto& entry : order.entries)
        order.valid = order.valid && entry.kind != DEFINITION_NONE;
    return order;
}

constexpr RegistrationOrder registrationOrder = makeRegistrationOrder();
// Every position from 1 to the last is taken by exactly one definition.
static_assert (registrationOrder.valid);

// A slot without a host position is unpublished whatever its builds field says, so that test comes
// first.
bool isPublishedIn (int hostPosition, PluginParameterBuilds builds, PluginBuildKind build)
{
    if (hostPosition == 0)
        return false;
    switch (builds)
    {
        case PLUGIN_PARAM_BUILDS_PLUGINS: return build != PLUGIN_BUILD_STANDALONE;
        case PLUGIN_PARAM_BUILDS_NOT_ARA: return build != PLUGIN_BUILD_ARA;
        case PLUGIN_PARAM_BUILDS_ALL: break;
    }
    return true;
}

template <typename Info, size_t N>
const Info* findInfo (const Info (&infos)[N], int index)
{
    return index >= 0 && static_cast<size_t> (index) < N ? &infos[index] : nullptr;
}

// Accepts the null that the find functions give for an unknown index, so such an index counts as
// unpublished.
template <typename Info>
bool isPublished (const Info* info, PluginBuildKind build)
{
    return info != nullptr && isPublishedIn (info->hostPosition, info->builds, build);
}
} // namespace

const PluginFloatParameterInfo* findFloatParameterInfo (int index) { return findInfo (floatInfos, index); }
const PluginIntParameterInfo* findIntParameterInfo (int index) { return findInfo (intInfos, index); }
const PluginBoolParameterInfo* findBoolParameterInfo (int index) { return findInfo (boolInfos, index); }

bool isFloatParameterPublished (int index, PluginBuildKind build) { return isPublished (findFloatParameterInfo (index), build); }
bool isIntParameterPublished (int index, PluginBuildKind build) { return isPublished (findIntParameterInfo (index), build); }
bool isBoolParameterPublished (int index, PluginBuildKind build) { return isPublished (findBoolParameterInfo (index), build); }

bool getBoolParameterDefault (int index, PluginBuildKind build)
{
    const auto* info = findBoolParameterInfo (index);
    if (info == nullptr)
        return false;
    switch (info->defaultValue)
    {
        case PLUGIN_PARAM_DEFAULT_ON: return true;
        case PLUGIN_PARAM_DEFAULT_ON_IN_PLUGINS: return build != PLUGIN_BUILD_STANDALONE;
        case PLUGIN_PARAM_DEFAULT_OFF: break;
    }
    return false;
}

// Definitions that the build does not publish are skipped and the rest keep their relative order:
// if position 2 is left out, the callbacks see position 1 and then position 3.
void ParameterDefinitions::visit (PluginBuildKind build) const
{
    for (const auto& entry : registrationOrder.entries)
    {
        switch (entry.kind)
        {
            case DEFINITION_FLOAT:
            {
                // The entry's index serves both as the array subscript and as the parameter index
                // passed to the callback. This holds because rowsInIndexOrder has proved that the
                // two are equal.
                const auto& info = floatInfos[entry.index];
                if (isPublishedIn (info.hostPosition, info.builds, build))
                    floatDefinition (entry.index, info.minimum, info.maximum, info.interval, info.automatable, info.skewCentre, info.symmetric);
                break;
            }
            case DEFINITION_INT:
            {
                const auto& info = intInfos[entry.index];
                if (isPublishedIn (info.hostPosition, info.builds, build))
                    intDefinition (entry.index, info.minimum, info.maximum, info.automatable);
                break;
            }
            case DEFINITION_BOOL:
            {
                const auto& info = boolInfos[entry.index];
                if (isPublishedIn (info.hostPosition, info.builds, build))
                    boolDefinition (entry.index, info.automatable);
                break;
            }
            // Cannot occur, since the static_assert on the order rules out empty entries.
            case DEFINITION_NONE: break;
        }
    }
}
