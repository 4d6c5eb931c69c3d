#pragma once
// The tests' one temporary directory: a fresh folder from mkdtemp, removed with everything in it when
// the object goes away.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace eng::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "eggtrain-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of a file inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes text to a file at a path relative to the folder, creating folders on the way.
    void Write(const std::string& relative, const std::string& text) const {
        const auto file = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    void Remove(const std::string& relative) const {
        std::filesystem::remove(std::filesystem::path(path_) / relative);
    }

private:
    std::string path_;
};

}  // namespace eng::test
