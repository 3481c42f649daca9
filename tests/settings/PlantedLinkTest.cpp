// A member of the operators' group may put a symbolic link in the shared data
// folder where a settings file, log or lock file belongs. A run as root must
// then neither create nor write anything where the link points.
#include "labels/LABEL_REPORT_LIST.h"
#include "settings/DataFolder.h"
#include "settings/OpenNoFollow.h"
#include "settings/SERIAL_LOG.h"
#include "settings/TFastIniFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace kelvo {
namespace {

struct PlantedCase {
    const char* name; // the data folder's file that is a link
    std::function<void(const std::string& folder)> use;
};

void PrintTo(const PlantedCase& c, std::ostream* os) {
    *os << c.name;
}

const PlantedCase kCases[] = {
    {"Kelvo.ini",
     [](const std::string& folder) {
         TFastIniFile ini(folder + "Kelvo.ini");
         EXPECT_EQ(ini.LoadError(), ELOOP);
         ini.WriteString("RECORDS", "Url", "postgresql://kelvo@127.0.0.1/kelvo");
         EXPECT_FALSE(ini.Save());
     }},
    {"Reports.ini",
     [](const std::string& folder) {
         LABEL_REPORT_LIST list;
         list.LoadFrom(folder + "Reports.ini");
         EXPECT_EQ(list.LoadError(), ELOOP);
     }},
    {"History.log",
     [](const std::string& folder) {
         SERIAL_LOG log(folder + "History.log");
         EXPECT_FALSE(log.SetActive(true));
         EXPECT_EQ(log.OpenError(), ELOOP);
         log.Write("Запуск приложения");
     }},
    {"instance-0.lock",
     [](const std::string& folder) {
         InstanceLockFailure failure;
         EXPECT_EQ(FindInstanceNumber(folder, &failure), -1);
         EXPECT_EQ(failure.path, folder + "instance-0.lock");
         EXPECT_EQ(failure.error, ELOOP);
         ReleaseInstanceLock();
     }},
    {"instances.lock",
     [](const std::string& folder) {
         InstanceLockFailure failure;
         EXPECT_EQ(FindInstanceNumber(folder, &failure), -1);
         EXPECT_EQ(failure.path, folder + "instances.lock");
         EXPECT_EQ(failure.error, ELOOP);
     }},
};

class PlantedLink : public ::testing::TestWithParam<PlantedCase> {};

// The link points at a file outside that exists (it must keep its bytes and
// mode) and, in a second round, at one that does not (it must not appear).
TEST_P(PlantedLink, NothingOutsideTheFolderAppearsOrChanges) {
    const PlantedCase& c = GetParam();
    for (bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "link to an existing file" : "link to a missing file");
        test::TempDir data, outside;
        const std::string target = outside.File("shadow");
        const std::string bytes = "root:$y$secret:19000:0:99999:7:::\n";
        if (targetExists) {
            ASSERT_TRUE(outside.WriteFile("shadow", bytes));
            ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        }
        std::filesystem::create_symlink(target, data.File(c.name));

        c.use(data.Path());

        if (targetExists) {
            EXPECT_EQ(outside.ReadFile("shadow"), bytes);
            EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms::owner_read |
                                                                         std::filesystem::perms::owner_write |
                                                                         std::filesystem::perms::group_read);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(data.File(c.name))) << "the link itself stays as it was";
        EXPECT_EQ(std::filesystem::read_symlink(data.File(c.name)), target);
    }
}

INSTANTIATE_TEST_SUITE_P(DataFolderFiles, PlantedLink, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Files below the folder (templates/...): no component may be a link, and
// the path may not leave the folder.
TEST(OpenBelowFolder, RefusesLinksInAnyComponentAndPathsOutside) {
    test::TempDir data, outside;
    data.MakeDir("templates");
    ASSERT_TRUE(data.WriteFile("templates/kit.fr3", "label"));
    ASSERT_TRUE(outside.WriteFile("kit.fr3", "elsewhere"));
    std::filesystem::create_symlink(outside.Path(), data.File("linked"));
    std::filesystem::create_symlink(outside.File("kit.fr3"), data.File("templates/link.fr3"));

    struct Case {
        const char* relative;
        int flags;
        int error; // 0: opens
    } const cases[] = {
        {"templates/kit.fr3", O_RDONLY, 0},
        {"./templates//kit.fr3", O_RDONLY, 0},
        {"templates/new.fr3", O_WRONLY | O_CREAT, 0},
        {"templates/link.fr3", O_RDONLY, ELOOP},
        {"linked/kit.fr3", O_RDONLY, ELOOP},
        {"linked/new.fr3", O_WRONLY | O_CREAT, ELOOP},
        {"templates/../../x", O_WRONLY | O_CREAT, EXDEV},
        {"/etc/passwd", O_RDONLY, EXDEV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        errno = 0;
        const int fd = OpenBelowFolder(data.Path(), c.relative, c.flags);
        if (c.error == 0) {
            EXPECT_GE(fd, 0) << std::strerror(errno);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_EQ(outside.ReadFile("kit.fr3"), "elsewhere");
    EXPECT_FALSE(std::filesystem::exists(outside.File("new.fr3")));
}

} // namespace
} // namespace kelvo
