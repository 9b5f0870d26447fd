#include "NotifyLink.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "VektUtils.h"

namespace {

int owner;  // any non-null owner

}  // namespace

TEST(NotifyLinkTest, NeedsAnOwner) { EXPECT_THROW({ TNotifyLink link(nullptr); }, Exception); }

TEST(NotifyLinkTest, LinksAreCountedOnBothSides) {
  TNotifyLink a(&owner), b(&owner);
  EXPECT_EQ(a.Link(&b), 1);
  EXPECT_EQ(a.Link(&b), 2);
  EXPECT_EQ(b.CountOf(&a), 0);
  EXPECT_EQ(a.Unlink(&b), 1);
  EXPECT_EQ(a.PartnerCount(), 1);
  EXPECT_EQ(a.Unlink(&b), 0);
  EXPECT_EQ(a.PartnerCount(), 0);
  EXPECT_EQ(b.PartnerCount(), 0);
  EXPECT_EQ(a.Unlink(&b), -1);
  EXPECT_EQ(a.Link(nullptr), -1);

  // While B links to A as well, A's last unlink keeps both pairs.
  a.Link(&b);
  b.Link(&a);
  EXPECT_EQ(a.Unlink(&b), 0);
  EXPECT_EQ(a.CountOf(&b), 0);
  EXPECT_EQ(b.CountOf(&a), 1);
  EXPECT_EQ(b.Unlink(&a), 0);
  EXPECT_EQ(a.PartnerCount(), 0);
  EXPECT_EQ(b.PartnerCount(), 0);
}

TEST(NotifyLinkTest, NotifyReachesLinkedPartnersAndSurvivesTheirExceptions) {
  std::vector<std::string> errors;
  SetVektExceptionHandler([&](const std::exception& e) { errors.push_back(e.what()); });
  TNotifyLink source(&owner), thrower(&owner), listener(&owner), passive(&owner);
  std::vector<uint8_t> heard;
  thrower.OnNotify = [](TNotifyLink*, TNotifyLink*, const TNotifyLinkInfo&) { throw std::runtime_error("boom"); };
  listener.OnNotify = [&](TNotifyLink* self, TNotifyLink* from, const TNotifyLinkInfo& info) {
    EXPECT_EQ(self, &listener);
    EXPECT_EQ(from, &source);
    heard.push_back(info.Code);
  };
  passive.OnNotify = listener.OnNotify;
  source.Link(&thrower);
  source.Link(&listener);
  passive.Link(&source);  // only passive links to source: source does not notify it
  EXPECT_EQ(source.PropNotify(nullptr, true), 2);
  EXPECT_EQ(source.ControlNotify(nullptr, 7), 2);
  EXPECT_EQ(heard, (std::vector<uint8_t>{nlcPropBefore, nlcControl}));
  EXPECT_EQ(errors, (std::vector<std::string>{"boom", "boom"}));
  SetVektExceptionHandler(nullptr);
}

TEST(NotifyLinkTest, DestructionTellsEveryPartnerAndLeavesNoReference) {
  auto dying = std::make_unique<TNotifyLink>(&owner);
  TNotifyLink* dyingLink = dying.get();
  TNotifyLink x(&owner), y(&owner);
  std::vector<std::string> calls;
  dying->OnFreeNotify = [&](TNotifyLink*, TNotifyLink* source, const TNotifyLinkInfo& info) {
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(info.Code, nlcFree);
    calls.push_back("self");
  };
  x.OnFreeNotify = [&](TNotifyLink* self, TNotifyLink* source, const TNotifyLinkInfo&) {
    EXPECT_EQ(self, &x);
    EXPECT_EQ(source, dyingLink);
    calls.push_back("x");
    // A partner that unlinks inside its handler does no harm.
    x.Unlink(source);
  };
  y.OnFreeNotify = [&](TNotifyLink*, TNotifyLink*, const TNotifyLinkInfo&) { calls.push_back("y"); };
  dying->Link(&x);
  y.Link(dying.get());
  dying.reset();
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "y", "x"}));
  EXPECT_EQ(x.PartnerCount(), 0);
  EXPECT_EQ(y.PartnerCount(), 0);
  x.OnFreeNotify = y.OnFreeNotify = nullptr;
}
