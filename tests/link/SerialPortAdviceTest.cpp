// The words an operator gets for a refused serial port, and the facts they
// are made of, read from real pseudo-terminals.
#include "link/SerialPortAdvice.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

namespace kelvo {
namespace {

// A baseline refusal: COM33 on /dev/ttyUSB0, account op1 not marked as in the group, owner root,
// group dialout, mode 0660. Each case below changes one or two of these facts.
SerialPortFacts Facts(int error) {
    SerialPortFacts f;
    f.comNumber = 33;
    f.device = "/dev/ttyUSB0";
    f.error = error;
    f.account = "op1";
    f.owner = "root";
    f.group = "dialout";
    f.mode = 0660;
    return f;
}

// fullPart only has to occur somewhere in the full text, while brief must match exactly.
struct AdviceCase {
    const char* what;
    SerialPortFacts facts;
    const char* brief;
    const char* fullPart; // a piece of the full text that carries the remedy
};

// Covers access refused with the account outside the group, and with the account in the group but
// the session too old. Also covers a group without rights, where mode 0620 shows as crw--w----,
// and an EPERM refusal with no owner, group or mode known. The last two are busy ports, one with
// holders listed in order and one held by a lock with none known.
TEST(SerialPortAdvice, NamesThePortTheDeviceAndTheRemedy) {
    SerialPortFacts relogin = Facts(EACCES);
    relogin.accountInGroup = true;
    SerialPortFacts ownerOnly = Facts(EACCES);
    ownerOnly.group = "tty";
    ownerOnly.mode = 0620;
    SerialPortFacts notStated = Facts(EPERM);
    notStated.owner.clear();
    notStated.group.clear();
    notStated.mode = 0;
    SerialPortFacts heldBy = Facts(EBUSY);
    heldBy.holders = {"minicom (pid 812)", "cat (pid 900)"};
    const AdviceCase cases[] = {
        {"not in the device's group", Facts(EACCES),
         "Нет доступа к COM33 (/dev/ttyUSB0): нужна группа dialout",
         "учётная запись op1 не входит в группу dialout, которой принадлежит устройство. Добавьте её в "
         "группу "
         "(sudo adduser op1 dialout) и войдите в систему заново."},
        {"added after logging in", relogin, "Нет доступа к COM33 (/dev/ttyUSB0): войдите в систему заново",
         "учётная запись op1 уже в группе dialout, но этот сеанс начат до того, как её туда добавили. "
         "Выйдите "
         "из системы и войдите заново."},
        {"the group may not read", ownerOnly, "Нет доступа к COM33 (/dev/ttyUSB0): нужны права на устройство",
         "права устройства crw--w---- (владелец root, группа tty) не дают учётной записи op1 читать и "
         "писать. "
         "Попросите администратора открыть устройство группе dialout"},
        {"rights unknown", notStated, "Нет доступа к COM33 (/dev/ttyUSB0): нужны права на устройство",
         "права устройства не дают учётной записи op1 читать и писать."},
        {"held, holders seen", heldBy, "COM33 (/dev/ttyUSB0) занят другой программой: закройте её",
         "Порт COM33 (/dev/ttyUSB0) занят другой программой (minicom (pid 812), cat (pid 900)). Закройте её "
         "(порт будет открыт, как только освободится) или выберите в настройках другой порт."},
        {"held by a lock", Facts(EWOULDBLOCK), "COM33 (/dev/ttyUSB0) занят другой программой: закройте её",
         "Порт COM33 (/dev/ttyUSB0) занят другой программой. Закройте её"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SerialPortAdvice advice = AdviseOnSerialPort(c.facts);
        EXPECT_EQ(advice.brief, c.brief);
        EXPECT_NE(advice.full.find(c.fullPart), std::string::npos) << advice.full;
        EXPECT_NE(advice.full.find("COM33 (/dev/ttyUSB0)"), std::string::npos) << advice.full;
    }
}

// Any error other than an access or busy refusal, including 0, gives empty brief and full texts
// and is not an advised error.
TEST(SerialPortAdvice, OtherErrorsKeepTheGenericPath) {
    for (int error : {0, ENOENT, EIO, ENXIO, ENODEV}) {
        const SerialPortAdvice advice = AdviseOnSerialPort(Facts(error));
        EXPECT_TRUE(advice.brief.empty() && advice.full.empty()) << error;
        EXPECT_FALSE(IsAdvisedOpenError(error)) << error;
    }
}

// A pseudo-terminal's slave, opened (and so held) by this process.
struct Pty {
    // slave is set only when posix_openpt, grantpt and unlockpt all succeed, so an empty name
    // marks failure and the tests assert on it. Only the master is kept open; the slave is never
    // opened here.
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = ptsname(master);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
    }
    int master = -1;
    std::string slave;
};

// Falls back to the numeric effective uid when the account has no passwd entry.
std::string ThisAccount() {
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr ? pw->pw_name : std::to_string(geteuid());
}

TEST(SerialPortAdvice, FactsOfAPortMappedToAPseudoTerminal) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    test::TempDir dir;
    // The fake COM7 is a symlink, and device must come back as the slave path it points to. The
    // owner is expected to be this account, since grantpt gives the slave to the calling user.
    std::filesystem::create_symlink(pty.slave, dir.File("COM7"));
    const SerialPortFacts f = GatherSerialPortFacts(7, dir.File("COM7"), EACCES);
    EXPECT_EQ(f.comNumber, 7);
    EXPECT_EQ(f.device, pty.slave) << "the link is followed to the device";
    EXPECT_EQ(f.account, ThisAccount());
    EXPECT_EQ(f.owner, ThisAccount());
    EXPECT_FALSE(f.group.empty());
    EXPECT_NE(f.mode, 0u);
    EXPECT_TRUE(f.holders.empty()) << "holders are looked for only when the port is held";
}

// The process opens the slave itself to hold it, then gathers facts with EBUSY. Its own "name (pid
// N)" entry, built from /proc/self/comm, must be among the holders.
TEST(SerialPortAdvice, HoldersOfAHeldPortAreNamed) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    const int held = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const SerialPortFacts f = GatherSerialPortFacts(7, pty.slave, EBUSY);
    ::close(held);
    std::string comm;
    {
        std::FILE* file = std::fopen("/proc/self/comm", "r");
        ASSERT_NE(file, nullptr);
        char line[64] = {};
        if (std::fgets(line, sizeof line, file) != nullptr)
            comm = line;
        std::fclose(file);
    }
    // /proc/self/comm ends with a newline, which would keep the name from matching a holder entry.
    comm = comm.substr(0, comm.find('\n'));
    const std::string me = comm + " (pid " + std::to_string(getpid()) + ")";
    EXPECT_NE(std::find(f.holders.begin(), f.holders.end(), me), f.holders.end())
        << "looked for " << me << " among " << f.holders.size() << " holders";
}

} // namespace
} // namespace kelvo
