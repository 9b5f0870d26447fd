// The plan container as the monitor receives it, as one table of good and
// damaged containers; the drawing-version decisions between cache and
// download; the sizing of schemes and the fit of the view.

#include <gtest/gtest.h>

#include <filesystem>

#include "DeskwatchTestKit.h"
#include "PlanContainer.h"
#include "PlanFit.h"
#include "PlanFixture.h"
#include "PlanLoader.h"
#include "PictureFixtures.h"
#include "VektBox.h"
#include "VektPicture.h"
#include "VektPanel.h"
#include "VektSchemes.h"
#include "VektShapes.h"
#include "VektValueProps.h"

namespace {

using plantest::Box;
using plantest::Document;

std::string Block(uint8_t tag, int64_t length, const std::string& data) {
  std::string b(1, static_cast<char>(tag));
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((static_cast<uint64_t>(length) >> (8 * i)) & 0xFF));
  return b + data;
}

const std::string& BoxPlan() {
  static const std::string doc = Document(Box("Box1", 4, 200000, 100000, 500000, 300000));
  return doc;
}

// A loader on a real view and a private cache folder, recording its hooks.
class PlanLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(1024 + 2, 768 + 2);
    cache = std::make_unique<TPlanCache>(home.root + "/cache/Deskwatch/bg_cache");
    loader = std::make_unique<TPlanLoader>(view, *cache, Hooks());
    loader->SetOwner("127.0.0.1", "1");
  }

  TPlanLoader::THooks Hooks() {
    TPlanLoader::THooks h;
    h.LastDrawingVersion = [this] { return last; };
    h.StoreLastDrawingVersion = [this](int32_t v) { last = v; stored.push_back(v); };
    h.RequestBackground = [this] { ++requests; };
    h.LoadClients = [this] { ++client_loads; };
    h.TrayHint = [this](const std::string& t) { hints.push_back(t); };
    return h;
  }

  TVektControl* FindBox() {
    for (int i = 0; i < view.Schemes()->Count(); ++i)
      if (TVektControl* c = view.Schemes()->GetScheme(i)->FindChildByName("Box1")) return c;
    return nullptr;
  }

  bool app_ = [] {
    dwtest::App();
    RegisterVektShapeClasses();
    return true;
  }();
  dwtest::TXdgHome home;
  TVektPanel view;
  std::unique_ptr<TPlanCache> cache;
  std::unique_ptr<TPlanLoader> loader;
  int32_t last = -1;
  std::vector<int32_t> stored;
  int requests = 0;
  int client_loads = 0;
  std::vector<std::string> hints;
};

struct ContainerCase {
  const char* name;
  std::string bytes;
  bool hint;      // "Error loading background" expected
  bool loaded;    // PlanLoaded afterwards
  bool has_box;   // the document's box is there
};

std::vector<ContainerCase> ContainerCases() {
  const std::string doc = BoxPlan();
  std::string bomb(3 << 20, '\0');
  return {
      {"tag 1 then tag 0", MakePlanContainer(Block(1, 5, "abcde") + Block(0, static_cast<int64_t>(doc.size()), doc)),
       false, true, true},
      {"tag 0 with a block after it",
       MakePlanContainer(Block(0, static_cast<int64_t>(doc.size()), doc) + Block(7, 3, "xyz")), false, true, true},
      {"no tag 0", MakePlanContainer(Block(1, 5, "abcde")), false, true, false},
      {"empty", "", false, false, false},
      {"negative length", MakePlanContainer(Block(1, -9, "") + Block(0, static_cast<int64_t>(doc.size()), doc)), true,
       false, false},
      {"length past the end", MakePlanContainer(Block(1, 1000, "abc")), true, false, false},
      // The low 32 bits say 5: a reader that used only them would skip to
      // the tag-0 block and show bytes the designer never meant as a plan.
      {"length over 4 GiB",
       MakePlanContainer(Block(1, (int64_t{1} << 32) + 5, "abcde") + Block(0, static_cast<int64_t>(doc.size()), doc)),
       true, false, false},
      {"header cut short", MakePlanContainer(std::string("\x01\x02\x00", 3)), true, false, false},
      {"broken zlib", std::string("\x78\x9c\xff\xff\x00\x12\x34", 7), true, false, false},
      {"truncated zlib", MakePlanContainer(Block(0, static_cast<int64_t>(doc.size()), doc)).substr(0, 20), true, false,
       false},
      {"over the cap", MakePlanContainer(Block(1, static_cast<int64_t>(bomb.size()), bomb)), true, false, false},
  };
}

TEST_F(PlanLoaderTest, ContainersLoadOrLeaveAHint) {
  loader->InflateCap = 2 << 20;
  for (const ContainerCase& c : ContainerCases()) {
    SCOPED_TRACE(c.name);
    hints.clear();
    loader->LoadBackground(c.bytes);
    ASSERT_EQ(hints.size(), c.hint ? 1u : 0u);
    if (c.hint) {
      EXPECT_EQ(hints[0].rfind("Error loading background\r\n", 0), 0u) << hints[0];
    }
    EXPECT_EQ(loader->PlanLoaded(), c.loaded);
    EXPECT_EQ(FindBox() != nullptr, c.has_box);
    // Cached as received, whatever it held.
    EXPECT_EQ(dwtest::ReadAll(cache->Path()), c.bytes);
    EXPECT_GE(client_loads, 1);
  }
}

TEST(PlanContainer, RealBombStopsAtTheDefaultCap) {
  // 300 MiB of zeros compress to about 300 KiB.
  std::string blocks = Block(1, 300 << 20, std::string(300 << 20, '\0'));
  const std::string container = MakePlanContainer(blocks);
  blocks.clear();
  blocks.shrink_to_fit();
  EXPECT_LT(container.size(), 1u << 20);
  EXPECT_THROW(ExtractPlanDocument(container), EPlanContainerError);
}

TEST_F(PlanLoaderTest, SameVersionRefreshesOnlyTheObjects) {
  last = 7;
  loader->CheckDrawingVersion(7);  // nothing cached: ask
  EXPECT_EQ(requests, 1);
  loader->LoadBackground(MakePlanContainer(Block(0, static_cast<int64_t>(BoxPlan().size()), BoxPlan())));
  EXPECT_EQ(last, 7);
  ASSERT_TRUE(loader->PlanLoaded());
  TVektControl* box = FindBox();
  ASSERT_NE(box, nullptr);
  const int loads = client_loads;
  loader->CheckDrawingVersion(7);
  EXPECT_EQ(client_loads, loads + 1);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(FindBox(), box);  // the document was not reloaded
}

TEST_F(PlanLoaderTest, NewVersionDropsTheCacheAndStoresItAfterTheArrival) {
  last = 3;
  cache->Write("old", TPlanCache::OwnerOf("127.0.0.1", "1"));
  loader->CheckDrawingVersion(4);
  EXPECT_FALSE(std::filesystem::exists(cache->Path()));
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(last, -1);  // a restart before the arrival downloads again
  EXPECT_EQ(loader->PendingDrawingVersion(), 4);
  const std::string bytes = MakePlanContainer(Block(0, static_cast<int64_t>(BoxPlan().size()), BoxPlan()));
  loader->LoadBackground(bytes);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(dwtest::ReadAll(cache->Path()), bytes);
  EXPECT_NE(FindBox(), nullptr);

  // A new start with the same version loads from the cache.
  TVektPanel view2;
  TPlanLoader second(view2, *cache, Hooks());
  second.SetOwner("127.0.0.1", "1");
  second.CheckDrawingVersion(4);
  EXPECT_TRUE(second.PlanLoaded());
  EXPECT_EQ(requests, 1);
  EXPECT_NE(view2.Schemes()->Count(), 0);
}

TEST_F(PlanLoaderTest, AnotherServerOrStationDoesNotReuseTheCache) {
  const std::string bytes = MakePlanContainer(Block(0, static_cast<int64_t>(BoxPlan().size()), BoxPlan()));
  last = 9;
  loader->CheckDrawingVersion(9);
  loader->LoadBackground(bytes);
  ASSERT_EQ(last, 9);

  for (auto [server, station] : {std::pair{"10.0.0.2", "1"}, std::pair{"127.0.0.1", "2"}}) {
    SCOPED_TRACE(std::string(server) + " " + station);
    cache->Write(bytes, TPlanCache::OwnerOf("127.0.0.1", "1"));
    last = 9;
    TVektPanel other_view;
    TPlanLoader other(other_view, *cache, Hooks());
    other.SetOwner(server, station);
    const int before = requests;
    other.CheckDrawingVersion(9);
    EXPECT_FALSE(other.PlanLoaded());
    EXPECT_EQ(requests, before + 1);
  }

  // The running monitor's settings change: plan and cache are dropped.
  loader->SetOwner("10.0.0.3", "1");
  EXPECT_FALSE(loader->PlanLoaded());
  EXPECT_FALSE(std::filesystem::exists(cache->Path()));
  EXPECT_EQ(last, -1);
}

TEST_F(PlanLoaderTest, ZeroLengthReplyCachesNothingToShowAndReloadsEachTime) {
  last = 2;
  loader->CheckDrawingVersion(2);
  loader->LoadBackground(std::string());
  EXPECT_FALSE(loader->PlanLoaded());
  EXPECT_TRUE(std::filesystem::exists(cache->Path()));
  const int loads = client_loads;
  loader->CheckDrawingVersion(2);
  EXPECT_EQ(client_loads, loads + 1);  // from the empty cache again
  EXPECT_EQ(requests, 1);
}

TEST_F(PlanLoaderTest, DamagedCacheIsDroppedAndDownloadedAgain) {
  const std::string good = MakePlanContainer(Block(0, static_cast<int64_t>(BoxPlan().size()), BoxPlan()));
  last = 5;
  cache->Write(good.substr(0, good.size() / 2), TPlanCache::OwnerOf("127.0.0.1", "1"));
  loader->CheckDrawingVersion(5);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_FALSE(loader->PlanLoaded());
  EXPECT_FALSE(std::filesystem::exists(cache->Path()));
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(last, -1);  // a restart before the arrival downloads again
  EXPECT_EQ(loader->PendingDrawingVersion(), 5);

  loader->LoadBackground(good);
  EXPECT_TRUE(loader->PlanLoaded());
  EXPECT_NE(FindBox(), nullptr);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(dwtest::ReadAll(cache->Path()), good);
}

TEST_F(PlanLoaderTest, UnloadEmptiesAndDisables) {
  loader->LoadBackground(MakePlanContainer(Block(0, static_cast<int64_t>(BoxPlan().size()), BoxPlan())));
  loader->UnloadPlan();
  EXPECT_FALSE(loader->PlanLoaded());
  EXPECT_EQ(view.Schemes()->Count(), 0);
  EXPECT_FALSE(view.isEnabled());
}

// --- scheme sizes and the fit ---

std::string UserValue(TVektControl* scheme, const char* name) {
  std::string v;
  scheme->FindPropAs<TUserDataProp>("UserData")->GetNamedValue(name, v);
  return v;
}

TEST_F(PlanLoaderTest, SchemesGetTheirSizeAndADrawingMovedToTheMargin) {
  // Drawn from x = 200 px to 700 px and y = 100 px to 400 px.
  loader->LoadBackground(MakePlanContainer(Block(0, static_cast<int64_t>(BoxPlan().size()), BoxPlan())));
  TVektCustomScheme* scheme = view.Schemes()->GetScheme(0);
  EXPECT_EQ(UserValue(scheme, "Width"), "600000");
  EXPECT_EQ(UserValue(scheme, "Height"), "400000");
  EXPECT_EQ(FindBox()->GetLeft(), 50000);
  EXPECT_EQ(FindBox()->GetTop(), 50000);
  EXPECT_EQ(view.DocWidth(), 600000);
  EXPECT_EQ(view.DocHeight(), 400000);
}

TEST_F(PlanLoaderTest, FitPicksTheZoomThatShowsTheSchemeWhole) {
  struct Case {
    const char* name;
    const char* width;   // user data, nullptr: none
    const char* height;
    int32_t doc_w, doc_h, scale;
  };
  view.resize(1000, 600);
  const int32_t cw = view.viewport()->width(), ch = view.viewport()->height();
  const Case cases[] = {
      {"picture 1024 x 768", "1124000", "868000", 1124000, 868000,
       std::min((cw - 50) * 100 / 1124, (ch - 50) * 100 / 868)},
      {"no size", nullptr, nullptr, 400000, 300000, std::min((cw - 50) * 100 / 400, (ch - 50) * 100 / 300)},
      {"not numbers", "wide", "-5", 400000, 300000, std::min((cw - 50) * 100 / 400, (ch - 50) * 100 / 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.NewDocument();
    auto* data = view.ActiveScheme()->FindPropAs<TUserDataProp>("UserData");
    if (c.width) data->SetNamedValue("Width", c.width);
    if (c.height) data->SetNamedValue("Height", c.height);
    FitToWindow(view);
    EXPECT_EQ(view.DocWidth(), c.doc_w);
    EXPECT_EQ(view.DocHeight(), c.doc_h);
    EXPECT_EQ(view.Scale(), c.scale);
  }
  // No active scheme: the defaults.
  view.EmptyDocument();
  FitToWindow(view);
  EXPECT_EQ(view.DocWidth(), 400000);
  EXPECT_EQ(view.DocHeight(), 300000);
}

TEST_F(PlanLoaderTest, SchemeWithAPictureTakesItsSizeAndNothingMoves) {
  view.NewDocument();
  auto* scheme = dynamic_cast<TVektScheme*>(view.ActiveScheme());
  ASSERT_NE(scheme, nullptr);
  scheme->Picture()->SetData(PictureData("TBitmap", MakeBmp(1024, 768)));
  ASSERT_EQ(scheme->Picture()->Width(), 1024);
  auto* box = TVektControl::New<TVektBox>(&view, scheme, view.ActiveLayer());
  box->SetLeft(200000);
  box->SetTop(100000);
  box->SetWidth(10000);
  box->SetHeight(10000);
  NormalizeSchemes(view);
  EXPECT_EQ(UserValue(scheme, "Width"), "1124000");
  EXPECT_EQ(UserValue(scheme, "Height"), "868000");
  EXPECT_EQ(box->GetLeft(), 200000);
  EXPECT_EQ(box->GetTop(), 100000);
}

TEST_F(PlanLoaderTest, EmptySchemeGetsNoSizeAndNothingMoves) {
  // Only an invisible box: the extent is empty.
  plantest::TLines hidden = Box("Box1", 4, 200000, 100000, 500000, 300000);
  hidden.insert(hidden.end() - 1, "  Visible = False");
  const std::string doc = Document(hidden);
  loader->LoadBackground(MakePlanContainer(Block(0, static_cast<int64_t>(doc.size()), doc)));
  ASSERT_TRUE(hints.empty()) << hints[0];
  TVektCustomScheme* scheme = view.Schemes()->GetScheme(0);
  EXPECT_EQ(UserValue(scheme, "Width"), "");
  EXPECT_EQ(FindBox()->GetLeft(), 200000);
  EXPECT_EQ(view.DocWidth(), 400000);
}

TEST(PlanFit, MainWindowTakesEightyPercentCentred) {
  EXPECT_EQ(MainWindowRectForScreen(QSize(1920, 1080)), QRect(192, 108, 1536, 864));
  EXPECT_EQ(MainWindowRectForScreen(QSize(1366, 768)), QRect(136, 77, 1093, 614));
}

}  // namespace
