#pragma once
// Helpers shared by the storage tests: a private temporary directory per test and whole-file I/O.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/core/Log.h"

namespace eng::storage_test {

using TempDir = eng::test::TempDir;

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Names of the directory's entries, sorted.
inline std::set<std::string> ListDir(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Names in dir that start with prefix.
inline std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& name : ListDir(dir)) {
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

// Silences stderr for storage tests (they provoke warnings on purpose) and gives each test a directory.
class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override { Log::SetStderr(false); }
    void TearDown() override { Log::SetStderr(true); }

    TempDir dir_;
};

}  // namespace eng::storage_test
