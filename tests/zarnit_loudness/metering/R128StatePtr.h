/*
 * Lets a unique_ptr own an R128State and release it through R128State::destroy.
 */
#pragma once

#include "zarnit_loudness/metering/R128State.h"

#include <memory>

struct R128Deleter
{
    void operator() (R128State* state) const { R128State::destroy (&state); }
};
using R128Ptr = std::unique_ptr<R128State, R128Deleter>;
