/*
 * Checks that ShellOpen sends the system nothing for an empty document, and passes a path
 * containing a space on unchanged as one request.
 */
#include "core/session.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace morvane {
namespace {

TEST(ShellOpenTest, EmptyDocumentMakesNoRequest) {
  testing::FakeSystem system;
  ShellOpen(system, "", "");
  EXPECT_TRUE(system.documents.empty());
  ShellOpen(system, "C:\\Temp dir\\logon.cmd", "");
  ASSERT_EQ(system.documents.size(), 1u);
  EXPECT_EQ(system.documents[0].first, "C:\\Temp dir\\logon.cmd");
}

}  // namespace
}  // namespace morvane
