// The command line.
#include "ui/ProgramStart.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(ProgramOptions, CommandLines) {
    EXPECT_TRUE(ParseProgramOptions({"kelvo", "--demo"}).demo);
    const ProgramOptions both = ParseProgramOptions({"kelvo", "--data-dir", "/tmp/x", "--demo"});
    EXPECT_TRUE(both.demo);
    EXPECT_EQ(both.dataDir, "/tmp/x");
    EXPECT_EQ(ParseProgramOptions({"kelvo", "--data-dir=/srv/k"}).dataDir, "/srv/k");
    EXPECT_FALSE(ParseProgramOptions({"kelvo", "--data-dir"}).error.empty());
    EXPECT_FALSE(ParseProgramOptions({"kelvo", "--bogus"}).error.empty());
    const ProgramOptions none = ParseProgramOptions({"kelvo"});
    EXPECT_FALSE(none.demo);
    EXPECT_TRUE(none.dataDir.empty());
    EXPECT_TRUE(none.error.empty());
}

} // namespace
} // namespace kelvo
