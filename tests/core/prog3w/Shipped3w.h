/*
 * Fixture that loads the shipped 3-wire catalogue from the source tree's res/data before each
 * test, skipping when no source directory is set, and resets the module directory afterwards. Its
 * helpers look up a model or default parameter block by power id, using EXPECT so a missing id
 * fails yet still returns a default-constructed value.
 */
#pragma once

#include "core/data/ConfigFile.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/ModuleDirectory.h"
#include "support/RecordingPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// The shipped 3-wire catalogue and default configurations (res/data).
class Shipped3w : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (SourceDir().isEmpty())
            GTEST_SKIP() << "VT_SOURCE_DIR is not set";
        SetModuleDirectory(SourceDir() + QStringLiteral("/res/data"));
        ASSERT_TRUE(LoadCatalogue(CatalogueFamily::ThreeWire, &catalogue, prompts));
    }
    void TearDown() override { SetModuleDirectory(QString()); }

    DriverModel model(uint16_t powerId) const
    {
        DriverModel m;
        EXPECT_TRUE(FindModel(catalogue, powerId, &m));
        return m;
    }
    DriverParamBlock defaults(uint16_t powerId)
    {
        DriverParamBlock b;
        EXPECT_TRUE(LoadDefaultConfig(catalogue, powerId, &b, prompts));
        return b;
    }

    RecordingPrompts prompts;
    DriverCatalogue catalogue;
};
