/*
 * Explains a failed serial open to the user. GatherSerialPortFacts resolves the path to its real
 * device node and records its owner, group and mode. It also records whether the effective account
 * belongs to that group in the group database and in this session, and, for a busy port, which
 * visible processes hold it. AdviseOnSerialPort then picks two texts, a short and a long one, from
 * those facts: busy-port wording for EBUSY, EWOULDBLOCK or EAGAIN, access wording for EACCES or
 * EPERM, and empty advice for any other error.
 */
#include "link/SerialPortAdvice.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

constexpr size_t kNameBuffer = 16384;

std::string AccountName(uid_t uid) {
    std::vector<char> buffer(kNameBuffer);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry, or one too large for the 16384-byte buffer, gives the number as text
    // instead.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return entry.pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(kNameBuffer);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return entry.gr_name;
    return std::to_string(gid);
}

// The group database (not this session) gives the account the group, as its
// primary group or as a member.
bool AccountInGroup(uid_t uid, gid_t gid) {
    std::vector<char> buffer(kNameBuffer);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    if (entry.pw_gid == gid)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // getgrouplist returns -1 and sets count to the needed size when the vector is too small; the
    // loop grows it and retries, then trims to the real count.
    while (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0)
        groups.resize(static_cast<size_t>(count));
    groups.resize(static_cast<size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

bool SessionHasGroup(gid_t gid) {
    // The effective group is checked apart from the supplementary list, which getgroups may return
    // without it.
    if (getegid() == gid)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ProcessName(const std::filesystem::path& process) {
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("?") : name;
}

// Processes whose descriptors this account may look at and that have the
// device open; others' processes stay unseen.
std::vector<std::string> DeviceHolders(const std::string& device) {
    namespace fs = std::filesystem;
    std::vector<std::string> holders;
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (!AllDigits(pid))
            continue;
        std::error_code fdError;
        // A process whose fd folder cannot be read sets fdError and is passed over.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            // The link target is compared as exact text, so device must already be resolved, as
            // GatherSerialPortFacts does with realpath; each process is listed once.
            if (fs::read_symlink(fd.path(), linkError).string() == device) {
                holders.push_back(ProcessName(process.path()) + " (pid " + pid + ")");
                break;
            }
        }
    }
    return holders;
}

// "crw-rw----" for a character device's mode.
std::string ModeText(unsigned mode) {
    std::string text = "c";
    const char letters[] = {'r', 'w', 'x'};
    // Example: 0660 sets bits 8, 7, 5 and 4, giving crw-rw----; (8 - bit) % 3 picks r, w, x in
    // turn.
    for (int bit = 8; bit >= 0; --bit)
        text += (mode >> bit) & 1 ? letters[(8 - bit) % 3] : '-';
    return text;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

bool IsHeld(int error) {
    return error == EBUSY || error == EWOULDBLOCK || error == EAGAIN;
}

SerialPortAdvice HeldAdvice(const SerialPortFacts& f, const std::string& port) {
    const std::string holders = f.holders.empty() ? std::string() : " (" + Joined(f.holders) + ")";
    return {port + " занят другой программой: закройте её",
            "Порт " + port + " занят другой программой" + holders +
                ". Закройте её (порт будет открыт, как только освободится) или выберите в настройках другой "
                "порт."};
}

SerialPortAdvice NoAccessAdvice(const SerialPortFacts& f, const std::string& port) {
    const std::string head = "Нет доступа к порту " + port + ": ";
    // The group may use the device only with both group read and write, 060. Cases in order:
    // account not in the group's database entry, then in it but not in this session, else the
    // device rights themselves are at fault.
    const bool groupMayUse = (f.mode & 060) == 060 && !f.group.empty();
    if (groupMayUse && !f.accountInGroup)
        return {"Нет доступа к " + port + ": нужна группа " + f.group,
                head + "учётная запись " + f.account + " не входит в группу " + f.group +
                    ", которой принадлежит устройство. Добавьте её в группу (sudo adduser " + f.account +
                    " " + f.group + ") и войдите в систему заново."};
    if (groupMayUse && !f.sessionHasGroup)
        return {
            "Нет доступа к " + port + ": войдите в систему заново",
            head + "учётная запись " + f.account + " уже в группе " + f.group +
                ", но этот сеанс начат до того, как её туда добавили. Выйдите из системы и войдите заново."};
    // An empty owner, as when stat failed, leaves the mode and names out of the text.
    const std::string rights = f.owner.empty() ? std::string("права устройства")
                                               : "права устройства " + ModeText(f.mode) + " (владелец " +
                                                     f.owner + ", группа " + f.group + ")";
    return {"Нет доступа к " + port + ": нужны права на устройство",
            head + rights + " не дают учётной записи " + f.account +
                " читать и писать. Попросите администратора открыть устройство группе dialout и добавить в "
                "неё учётную запись."};
}

} // namespace

bool IsAdvisedOpenError(int error) {
    return error == EACCES || error == EPERM || IsHeld(error);
}

SerialPortFacts GatherSerialPortFacts(int comNumber, const std::string& path, int error) {
    SerialPortFacts f;
    f.comNumber = comNumber;
    f.error = error;
    f.account = AccountName(geteuid());
    char resolved[PATH_MAX];
    // Resolving links makes the owner, mode and the /proc fd comparison refer to the device node
    // itself; a path that cannot be resolved is kept as given.
    f.device = realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
    struct stat st {};
    // When stat fails, the owner, group, mode and group tests keep their defaults.
    if (::stat(f.device.c_str(), &st) == 0) {
        f.owner = AccountName(st.st_uid);
        f.group = GroupName(st.st_gid);
        f.mode = st.st_mode & 0777;
        f.accountInGroup = AccountInGroup(geteuid(), st.st_gid);
        f.sessionHasGroup = SessionHasGroup(st.st_gid);
    }
    // /proc is scanned only for a busy port, the one case whose advice names holders.
    if (IsHeld(error))
        f.holders = DeviceHolders(f.device);
    return f;
}

SerialPortAdvice AdviseOnSerialPort(const SerialPortFacts& facts) {
    if (!IsAdvisedOpenError(facts.error))
        return {};
    // Example label: COM3 (/dev/ttyUSB0).
    const std::string port = "COM" + std::to_string(facts.comNumber) + " (" + facts.device + ")";
    return IsHeld(facts.error) ? HeldAdvice(facts, port) : NoAccessAdvice(facts, port);
}

} // namespace kelvo
