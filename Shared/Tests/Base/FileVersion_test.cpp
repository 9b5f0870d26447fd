#include "FileVersion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Utils.h"

ZK_VERSION_NOTE(3, 14, 15, 926);

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zkversionXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

}  // namespace

TEST_F(FileVersionTest, RunningExecutableAndItsFile) {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  ASSERT_TRUE(GetFileVersion(major, minor, release, build));
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 14);
  EXPECT_EQ(release, 15);
  EXPECT_EQ(build, 926);

  // A copy of the executable on disk, as the panic alarm service reads the
  // monitor's file.
  std::string copy = Write("Deskwatch", ReadAll(ExecutablePath()));
  std::optional<TFileVersion> v = ReadFileVersion(copy);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->ToString(), "3.14.15.926");
  EXPECT_LT(*v, (TFileVersion{3, 14, 16, 0}));
  EXPECT_GT(*v, (TFileVersion{3, 2, 99, 99}));
}

TEST_F(FileVersionTest, FilesWithoutVersionSayWhy) {
  std::string self = ReadAll(ExecutablePath());
  std::string big_endian = self.substr(0, 64);
  big_endian[5] = 2;  // EI_DATA: big-endian
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir_ + "/missing", "No such file or directory"},
      {dir_, "not a regular file"},
      {Write("empty", ""), "not an ELF file"},
      {Write("text", "MZ this is no ELF file"), "not an ELF file"},
      {Write("header-only", self.substr(0, 20)), "truncated ELF header"},
      {Write("big-endian", big_endian), "not a little-endian ELF file"},
      // The headers point beyond the end of the file.
      {Write("truncated", self.substr(0, 256)), "no version note"},
      {"/bin/true", "no version note"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ReadFileVersion(c.path, &why).has_value()) << c.path;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
    EXPECT_NE(why.find("no version"), std::string::npos) << why;
  }
}
