// The transport list and the polling of the communication thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/Com.h"
#include "com/ComInterface.h"

namespace {
std::vector<std::string> calls;

class Recorder : public ComInterface {
 public:
  explicit Recorder(const char* name) : ComInterface(nullptr), name_(name) {}
  void initialize() override { calls.push_back(std::string("init ") + name_); }
  void tasks() override { calls.push_back(std::string("tasks ") + name_); }

 private:
  const char* name_;
};

class ComList : public ::testing::Test {
 protected:
  void SetUp() override {
    Com::ifaces.clear();
    Com::initialized = false;
    calls.clear();
  }
  void TearDown() override {
    Com::ifaces.clear();
    Com::initialized = false;
  }
};
}  // namespace

TEST_F(ComList, TransportsRegisterOnceInConstructionOrder) {
  Recorder a("a");
  Recorder b("b");
  ASSERT_EQ(Com::ifaces, (std::vector<ComInterface*>{&a, &b}));
  Com::addIface(&a);
  Com::addIface(nullptr);
  EXPECT_EQ(Com::ifaces, (std::vector<ComInterface*>{&a, &b})) << "a listed transport or null changes nothing";
  {
    Recorder c("c");
    EXPECT_EQ(Com::ifaces.size(), 3u);
  }
  EXPECT_EQ(Com::ifaces, (std::vector<ComInterface*>{&a, &b})) << "a transport that is gone is not polled";
}

TEST_F(ComList, InitialisesOnceThenPollsInListOrder) {
  Recorder a("a");
  Recorder b("b");
  Com::initialize();
  Com::initialize();
  Com::tasks();
  Com::tasks();
  EXPECT_EQ(calls, (std::vector<std::string>{"init a", "init b", "tasks a", "tasks b", "tasks a", "tasks b"}));
  EXPECT_TRUE(Com::initialized);
}

TEST_F(ComList, BaseTransportIsPolledWithoutEffect) {
  ComInterface base(nullptr);
  Com::initialize();
  Com::tasks();
  // Without a root a request gets an empty reply: the transport sends only its NUL.
  EXPECT_EQ(base.processRequest("browse root"), "");
  EXPECT_EQ(base.processRequest(""), "");
}
