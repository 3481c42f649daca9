/*
 * Each test gets its own folder, created by mkdtemp so parallel runs never share one. Its path is
 * kept with a trailing '/', so File and every helper built on it make paths by plain
 * concatenation. The destructor deletes the whole tree.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvo::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X characters in
    // place, which is why the pattern lives in a writable string.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelvo-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
    return path_ + std::string(name);
}

std::string TempDir::MakeDir(std::string_view name) const {
    std::string dir = File(name);
    std::filesystem::create_directories(dir);
    if (dir.empty() || dir.back() != '/')
        dir.push_back('/');
    return dir;
}

bool TempDir::WriteFile(std::string_view name, std::string_view bytes) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream's state covers both a file that would not open and a failed write.
    return static_cast<bool>(out);
}

std::string TempDir::ReadFile(std::string_view name) const {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace kelvo::test
