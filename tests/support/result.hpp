// A host result as a test assertion, so that a failure prints its French description.
#pragma once

#include <gtest/gtest.h>

#include "velhost/result.h"

inline ::testing::AssertionResult Succeeded(const VelResult& result)
{
    if (result)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.description();
}
