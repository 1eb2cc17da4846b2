// Folders of the front end's tests: every test writes into a folder of its
// own, named after the test, and the tests that run the preprocessor give it
// a private temporary folder (TMPDIR), so that a copy left behind is seen.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace dcd_test {

// A fresh folder "<prefix>_<process>_<test>" below the system's temporary
// folder for the running test (the slashes of a parameterised test's name
// become underscores).
inline std::filesystem::path MakeTestFolder(const std::string& prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Writes the file below the folder (making the folders of its name) and
// answers its path.
inline std::string WriteFile(const std::filesystem::path& folder, const std::string& name,
                             const std::string& content) {
  const std::filesystem::path path = folder / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

// TMPDIR pointed at a folder of the test between Enter and Leave (or the
// end of the object); the value before, or its absence, comes back.
class CPrivateTmpDir {
 public:
  CPrivateTmpDir() = default;
  ~CPrivateTmpDir() { Leave(); }
  CPrivateTmpDir(const CPrivateTmpDir&) = delete;
  CPrivateTmpDir& operator=(const CPrivateTmpDir&) = delete;

  void Enter(const std::filesystem::path& folder) {
    const char* saved = std::getenv("TMPDIR");
    m_hadTmpDir = saved != nullptr;
    m_savedTmpDir = m_hadTmpDir ? saved : "";
    ::setenv("TMPDIR", folder.c_str(), 1);
    m_entered = true;
  }

  void Leave() {
    if (!m_entered) return;
    if (m_hadTmpDir) {
      ::setenv("TMPDIR", m_savedTmpDir.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    m_entered = false;
  }

 private:
  bool m_entered = false;
  bool m_hadTmpDir = false;
  std::string m_savedTmpDir;
};

// A test with a folder of its own: "input" for the files it writes, and
// "tmp", made the private temporary folder while the test runs, which must
// be empty afterwards (a preprocessed copy left behind shows there).
class CInputFolderTest : public ::testing::Test {
 protected:
  explicit CInputFolderTest(std::string prefix) : m_prefix(std::move(prefix)) {}

  void SetUp() override {
    m_root = MakeTestFolder(m_prefix);
    m_input = m_root / "input";
    m_temp = m_root / "tmp";
    std::filesystem::create_directories(m_input);
    std::filesystem::create_directories(m_temp);
    m_tmpDir.Enter(m_temp);
  }

  void TearDown() override {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_temp))
      left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << (left.empty() ? "" : left.front());
    m_tmpDir.Leave();
    std::filesystem::remove_all(m_root);
  }

  std::string Write(const std::string& name, const std::string& content) {
    return WriteFile(m_input, name, content);
  }

  std::filesystem::path m_root;
  std::filesystem::path m_input;
  std::filesystem::path m_temp;
  CPrivateTmpDir m_tmpDir;

 private:
  std::string m_prefix;
};

}  // namespace dcd_test
