/*
 * mkdtemp creates a uniquely named directory under the system temp path. Paths are built by
 * joining the directory and a name with "/". Write and Read move whole files in binary mode. The
 * destructor gives the owner full permissions before removing the tree and ignores any error, so
 * removal does not fail because a test tightened permissions. Copying is deleted because each copy
 * would remove the same directory.
 */
#pragma once
// A fresh temporary folder per test, removed with its content afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kelvo::test {

class TestFolder {
public:
    TestFolder() {
        // mkdtemp overwrites the trailing six X's in place, so the template must end with them and
        // the string must stay writable.
        std::string templ = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
        // If mkdtemp fails, path_ stays empty.
        if (::mkdtemp(templ.data()) != nullptr)
            path_ = templ;
    }
    ~TestFolder() {
        std::error_code ec;
        // Restoring owner permissions first lets remove_all enter and delete folders that a test
        // made unreadable or unwritable.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    void Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream is flushed and closed at the end of this statement, so the bytes
        // are on disk once Write returns.
        std::ofstream(File(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

private:
    std::string path_;
};

} // namespace kelvo::test
