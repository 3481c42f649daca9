// A data folder shared by the accounts of a group (set-group-ID bit, as the
// package makes /var/lib/Kelvo): what the program creates there is the
// group's to read and write, whatever umask the account's session has, and
// no other account's to read (the settings hold the password and the URL of
// the kit records server).
#include "settings/DataFolder.h"
#include "settings/ProcessUmask.h"
#include "settings/SERIAL_LOG.h"
#include "settings/TFastIniFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kelvo {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct UmaskCase {
    const char* what;
    mode_t session;
    bool sharedFolder;
    mode_t inForce;
};

TEST(SharedDataFolder, NewFilesGiveTheGroupWhatTheOwnerHasAndOthersNothing) {
    const UmaskCase cases[] = {
        {"a desktop's usual mask", 022, true, 007},
        {"a private mask", 077, true, 007},
        {"an open mask", 0, true, 007},
        {"already shared", 007, true, 007},
        {"a folder of one's own", 022, false, 022},
        {"a folder of one's own, open mask", 002, false, 002},
    };
    const mode_t saved = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string folder = dir.MakeDir("Kelvo");
        ASSERT_EQ(::chmod(folder.c_str(), c.sharedFolder ? 02775 : 0775), 0);
        ::umask(c.session);
        EXPECT_EQ(ShareNewFilesWithFolderGroup(folder), c.inForce);
        EXPECT_EQ(ProcessUmask(), c.inForce);

        // What a start and a close leave there: lock files, settings saved
        // through a temporary file, a log.
        ASSERT_EQ(FindInstanceNumber(folder), 0);
        ReleaseInstanceLock();
        TFastIniFile ini(folder + "Kelvo.ini");
        ini.WriteString("SETUP", "FontSize", "12");
        ASSERT_TRUE(ini.Save());
        {
            SERIAL_LOG log(folder + "Obd.log");
            ASSERT_TRUE(log.SetActive(true));
            log.Write("Запуск приложения");
        }
        const mode_t expected = 0666 & ~c.inForce;
        for (const char* name : {"instance-0.lock", "instances.lock", "Kelvo.ini", "Obd.log"})
            EXPECT_EQ(ModeOf(folder + name), expected) << name;
    }
    ::umask(saved);
}

} // namespace
} // namespace kelvo
