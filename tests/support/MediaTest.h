#pragma once

// The prologue every test of the registered media shares: the application, the media entered into
// the medium table once per suite, and settings a previous test left cleared before each test.

#include "tests/support/MediaRegistration.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

namespace harness
{

/// A fixture over the registered media; Base is the GoogleTest fixture it extends (a parametrised
/// suite passes ::testing::TestWithParam<...>).
template <class Base = ::testing::Test> class MediaFixture : public Base
{
protected:
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        ASSERT_TRUE(RegisterMedia());
    }
    void SetUp() override { testapp::ClearSettings(); }
};

using MediaTest = MediaFixture<>;

} // namespace harness
