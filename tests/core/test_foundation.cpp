#include "app/Clock.h"
#include "app/EventLog.h"
#include "app/ProjectFile.h"
#include "link/ComLogFormat.h"

#include <gtest/gtest.h>

TEST(ProjectFile, BytesAreCompactJsonWithOneLineFeed)
{
    EXPECT_EQ(ProjectFileBytes().toStdString(),
              "{\"Project\":\"Lumidesk\",\"SubFolder\":[{\"DALIGW_Number\":0},{\"DALIPannel_Number\":0},"
              "{\"DALISensor_Number\":0}]}\n");
}
