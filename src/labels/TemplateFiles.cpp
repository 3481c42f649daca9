/*
 * Carries out template file operations with POSIX calls and compares template names as the Windows
 * stations would, folding Latin and Cyrillic capitals code point by code point over UTF-8.
 * RenameTemplate moves the file with rename and then points the print-list entry at the new name.
 * ImportTemplate takes its target from ImportTarget and refuses to copy a file onto itself or onto
 * a case variant. It writes through CopyFileReplacing, which fills a hidden temporary file beside
 * the target and renames it into place.
 */
#include "labels/TemplateFiles.h"

#include "labels/LabelTemplates.h"
#include "settings/ProcessUmask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace kelvo {
namespace {

// The next code point of UTF-8 text; a malformed byte stands for itself.
char32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the lead byte alone: 0xD0 gives one continuation byte and
    // 0xE2 gives two.
    const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // A plain ASCII byte, a stray continuation byte, or a sequence whose last byte would lie at or
    // past the end is taken as one byte on its own.
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return lead;
    }
    // 0x3F >> extra keeps the lead's payload bits: 0x1F for a two-byte lead, 0x0F for three, 0x07
    // for four.
    char32_t c = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        // A byte that is not a continuation stops the attempt. Only the lead is consumed, so the
        // next call starts again at the byte after it.
        if ((next & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        // Example: "Д" is D0 94. The lead gives 0x10, and (0x10 << 6) | 0x14 gives 0x414.
        c = (c << 6) | (next & 0x3F);
    }
    i += 1 + extra;
    return c;
}

// Lower case of the letters a Windows station's file names hold.
char32_t FoldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    // 0xD7, the multiplication sign between the Latin-1 capitals, stays as it is.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) // Latin-1 capitals
        return c + 0x20;
    // The +0x50 shift maps 0x400..0x40F onto the lower-case block 0x450..0x45F.
    if (c >= 0x400 && c <= 0x40F) // Ѐ..Џ, Ё among them
        return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) // А..Я
        return c + 0x20;
    if (c == 0x490) // Ґ
        return 0x491;
    return c;
}

std::string_view Trim(std::string_view s) {
    // Every byte up to the space counts as blank, control characters included. Bytes of UTF-8
    // letters are all above it and stay.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Same device and inode means one file, even under different spellings or through links. A
    // path that cannot be stat'ed never matches.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // Keeps the trailing slash, and a bare name gives "./", so the result can be stat'ed as a
    // folder or have a name appended.
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of the folder named as the template, letter case aside: on the
// stations the templates come from that is the template itself.
bool IsTemplateOf(const std::string& folder, const std::string& target, const std::string& chosen) {
    return SameFile(FolderOf(chosen), folder) && SameTemplatePath(NameOf(target), NameOf(chosen));
}

bool CopyBytes(int in, int out) {
    // Data is copied in 64 KiB chunks. A short write is resumed from where it stopped, and EINTR
    // on either call is retried instead of failing.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes would never finish the chunk, so it fails like an error.
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

} // namespace

bool SameTemplatePath(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    // Both sides must run out together, so "ab" against "abc" is false even though every compared
    // code point matched.
    while (i < a.size() && j < b.size())
        if (FoldCase(NextCodePoint(a, i)) != FoldCase(NextCodePoint(b, j)))
            return false;
    return i == a.size() && j == b.size();
}

std::string RenameTemplate(const std::string& folder, const std::string& path, std::string_view newName,
                           LABEL_REPORT_LIST& list) {
    const std::string_view name = Trim(newName);
    // Any '/' is refused, so the new name cannot point into another folder.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return path;
    const std::string target = folder + std::string(name) + ".fr3";
    if (SameTemplatePath(target, path))
        return path;
    // rename() replaces a file of the new name in one step, so a failed move
    // never costs the other template.
    if (::rename(path.c_str(), target.c_str()) != 0)
        return path;
    // The replaced template's entry is removed before the moved entry is renamed, so the list
    // still holds at most one entry per file name.
    if (list.Find(path) != nullptr) {
        list.Remove(target);
        list.Find(path)->fileName = target;
    }
    return target;
}

bool DeleteTemplate(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    return CopyFileReplacing(from, to, std::nullopt);
}

bool CopyFileReplacing(const std::string& from, const std::string& to, std::optional<mode_t> mode) {
    // The source must be a regular file. The check is made on the open descriptor, so what is
    // copied is what was checked.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // The temporary name starts with a dot and lies in the target's own folder, so the final
    // rename stays on one file system and replaces the target in a single step.
    std::string temp = FolderOf(to) + ".kelvo-copy-XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return false;
    }
    // fsync runs before close and rename, so the renamed file already has its bytes on disk.
    // Without a mode, the source's permission bits (masked to 0777) are used.
    bool ok = CopyBytes(in, out) && ::fchmod(out, mode ? *mode : st.st_mode & 0777) == 0 && ::fsync(out) == 0;
    // The result of close counts too. close still runs after an earlier failure, so the descriptor
    // is always released.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    ok = ok && ::rename(temp.c_str(), to.c_str()) == 0;
    // On any failure the temporary file is removed and the target stays untouched.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::string ImportTarget(const std::string& folder, const std::string& chosen) {
    // Example: folder "/data/" and chosen "/tmp/Box.FR3" give "/data/Box.fr3". The chosen file's
    // extension, in any letter case, is replaced.
    return folder + TemplateDisplayName(chosen) + ".fr3";
}

bool ImportTemplate(const std::string& folder, const std::string& chosen) {
    const std::string target = ImportTarget(folder, chosen);
    // The source already is the target in three ways: the same string, the same file by device and
    // inode, or a name in the folder that differs only in letter case. Any of these means no copy.
    if (target == chosen || SameFile(target, chosen) || IsTemplateOf(folder, target, chosen))
        return false;
    // A file of the data folder like any other, whoever may read the file
    // it came from.
    return CopyFileReplacing(chosen, target, 0666 & ~ProcessUmask());
}

} // namespace kelvo
