/*
 * Finds, names and checks label template files in a folder using POSIX calls: a directory scan,
 * stat for the file type, and lstat to see whether a name is in use. Paths are built as folder,
 * then '/', then name. An empty folder is scanned as the current directory, and its entries are
 * then given as bare names.
 */
#include "labels/LabelTemplates.h"

#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace kelvo {
namespace {

constexpr std::string_view kExtension = ".fr3";

// At least one character must come before the extension, so a file named just ".fr3" is not
// listed. The comparison ignores ASCII letter case.
bool HasTemplateExtension(std::string_view name) {
    return name.size() > kExtension.size() && ::strncasecmp(name.data() + name.size() - kExtension.size(),
                                                            kExtension.data(), kExtension.size()) == 0;
}

std::string WithSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a dangling link or a folder also takes the name and is passed
// over.
bool NameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

bool TemplateFileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> ListTemplateFiles(const std::string& folder) {
    std::vector<std::string> files;
    const std::string base = WithSlash(folder);
    DIR* dir = ::opendir(base.empty() ? "." : base.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        if (!HasTemplateExtension(entry->d_name))
            continue;
        std::string path = base + entry->d_name;
        // IsFolder follows links, so a link to a folder is skipped and a link to a file is kept.
        if (!IsFolder(path))
            files.push_back(std::move(path));
    }
    ::closedir(dir);
    return files;
}

std::string TemplateDisplayName(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // dot > 0 keeps a name that starts with its only dot whole, so ".fr3" stays ".fr3", while
    // "a.b.fr3" gives "a.b".
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(name);
}

std::string NewTemplatePath(const std::string& folder) {
    const std::string base = WithSlash(folder);
    // Counts up from 1 to the first free name. With 1 and 3 taken it returns 2, so gaps are filled
    // first.
    for (int n = 1;; ++n) {
        std::string path = base + "Этикетка " + std::to_string(n) + ".fr3";
        if (!NameTaken(path))
            return path;
    }
}

} // namespace kelvo
