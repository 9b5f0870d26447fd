#include "UpgradeFile.h"

#include <elf.h>
#include <gtest/gtest.h>

#include "DeskwatchTestKit.h"

namespace {

using dwtest::ProgramWithVersion;
using dwtest::WriteAll;

constexpr TFileVersion kOwn{1, 0, 0, 1};
constexpr TUpgradeOffer kOffer{1, 1};

class UpgradeFileTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    std::string path = home_.root + "/dl/" + name;
    WriteAll(path, bytes);
    return path;
  }
  dwtest::TXdgHome home_;
};

TEST_F(UpgradeFileTest, OnlyTheOfferedNewerProgramOfThisMachinePasses) {
  std::string offered = ProgramWithVersion(1, 1);
  ASSERT_FALSE(offered.empty()) << "the built program carries no single version note";

  std::string other_machine = offered;
  uint16_t machine = EM_AARCH64;
  std::memcpy(&other_machine[offsetof(Elf64_Ehdr, e_machine)], &machine, 2);
  std::string other_class = offered;
  other_class[EI_CLASS] = ELFCLASS32;
  std::string other_order = offered;
  other_order[EI_DATA] = ELFDATA2MSB;

  std::string over_cap = Put("over-cap", offered);
  ASSERT_EQ(::truncate(over_cap.c_str(), static_cast<off_t>(kMaxUpgradeFileSize + 1)), 0);  // sparse
  std::string link = home_.root + "/dl/link";
  std::string accepted = Put("offered", offered);
  ASSERT_EQ(::symlink(accepted.c_str(), link.c_str()), 0);

  struct Case {
    const char* name;
    std::string path;
    TUpgradeOffer offer;
    const char* reason;  // empty: accepted
  } cases[] = {
      {"offered", accepted, kOffer, ""},
      {"truncated half", Put("half", offered.substr(0, offered.size() / 2)), kOffer, "truncated"},
      {"truncated header", Put("head", offered.substr(0, 40)), kOffer, "truncated"},
      {"script", Put("script", "#!/bin/sh\necho hello\n"), kOffer, "not an ELF file"},
      {"other machine", Put("arm", other_machine), kOffer, "another machine"},
      {"other class", Put("elf32", other_class), kOffer, "another machine"},
      {"other byte order", Put("msb", other_order), kOffer, "another machine"},
      {"no note", Put("true", dwtest::ReadAll("/bin/true")), kOffer, "no version note"},
      {"another version", Put("v12", ProgramWithVersion(1, 2)), kOffer, "is not the offered 1.1"},
      {"not newer", Put("v10", ProgramWithVersion(1, 0)), TUpgradeOffer{1, 0}, "not newer"},
      {"older major", Put("v09", ProgramWithVersion(0, 9)), TUpgradeOffer{0, 9}, "not newer"},
      {"over the cap", over_cap, kOffer, "larger than"},
      {"symbolic link", link, kOffer, "refused"},
      {"folder", home_.root + "/dl", kOffer, "not a regular file"},
      {"missing", home_.root + "/dl/none", kOffer, "No such file"},
  };
  for (const Case& c : cases) {
    std::string why;
    bool ok = VerifyUpgradeFile(c.path, c.offer, kOwn, &why);
    if (*c.reason == '\0') {
      EXPECT_TRUE(ok) << c.name << ": " << why;
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
  }
}

TEST_F(UpgradeFileTest, TheUpdaterPlaceOnlyEverHoldsAVerifiedFile) {
  std::string place = home_.Updater();
  std::string why;
  EXPECT_FALSE(StoreUpgradeFile(place, "#!/bin/sh\nrm -rf ~\n", kOffer, kOwn, &why));
  EXPECT_NE(why.find("not an ELF file"), std::string::npos) << why;
  EXPECT_FALSE(dwtest::WaitReal([&] { return std::filesystem::exists(place); }, 0));
  // Nothing of the refused file is left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(home_.root + "/cache/Deskwatch"));
  EXPECT_EQ(dwtest::ModeOf(home_.root + "/cache/Deskwatch"), 0700u);

  std::string offered = ProgramWithVersion(1, 1);
  ASSERT_TRUE(StoreUpgradeFile(place, offered, kOffer, kOwn, &why)) << why;
  EXPECT_EQ(dwtest::ReadAll(place), offered);
  EXPECT_EQ(dwtest::ModeOf(place) & 022, 0u);

  // A later refused offer leaves the verified file as it was.
  EXPECT_FALSE(StoreUpgradeFile(place, ProgramWithVersion(1, 3), kOffer, kOwn, &why));
  EXPECT_EQ(dwtest::ReadAll(place), offered);
}

}  // namespace
