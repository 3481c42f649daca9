#pragma once
// A private folder for the files a fuzz target hands to the readers, removed
// with its files when the target ends. In memory (/dev/shm) where the machine
// has it, since the INI engine syncs every file it saves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kelvo::fuzz {

// A plain array, so the exit handler never meets a destroyed string.
inline char folder[64];

inline void RemoveFolder() {
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = std::string(folder) + "/" + name;
            if (::unlink(path.c_str()) != 0)
                ::rmdir(path.c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(folder);
}

inline const char* Folder() {
    static const bool made = [] {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::snprintf(folder, sizeof folder, "%s/kelvo-fuzz-XXXXXX", base);
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        std::atexit(RemoveFolder);
        return true;
    }();
    (void)made;
    return folder;
}

inline std::string PathOf(const std::string& name) {
    return std::string(Folder()) + "/" + name;
}

// Writes the bytes as the file `name` in the folder; returns its path.
inline std::string WriteFile(const std::string& name, const void* data, size_t size) {
    const std::string path = PathOf(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
    return path;
}

} // namespace kelvo::fuzz
