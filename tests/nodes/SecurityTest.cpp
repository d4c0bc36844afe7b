// The keyed hash, tokens, the password node and the token check.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TreeHelpers.h"
#include "nodes/NodePassword.h"
#include "nodes/Security.h"
#include "nodes/Storage.h"
#include "porting/DeviceIdentity.h"
#include "porting/HostProfile.h"
#include "tests/support/TempDir.h"

namespace {
// Needs exactly 16 characters, all upper-case hex; a lower-case letter fails.
bool isHex16(const std::string& text) {
  return text.size() == 16 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// 64 characters, four runs of lower-case hex digits, so both digits and letters can be changed.
const std::string kText64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
}  // namespace

// Clients compute the same hash: these values must never change.
TEST(Security, HashIsFixedForever) {
  struct Case {
    std::string input;
    const char* hash;
  } cases[] = {
      {"", "C63160183EB4228B"},
      {"a", "6F1AC4F1E315CBA2"},
      {"A", "FF5A5256B77FF00F"},
      {"DC:A6:32:01:02:03", "2B1C073C24C463D3"},
      {kText64, "576C3E98B92D39CF"},
  };
  // Each input is hashed twice, so a hash that depends on earlier calls would fail.
  for (const auto& c : cases) {
    EXPECT_EQ(Security::generateHash(c.input), c.hash) << c.input;
    EXPECT_EQ(Security::generateHash(c.input), c.hash) << "the same text twice";
  }
  // A hash of a hash: the same derivation the default password uses from the device address.
  EXPECT_EQ(Security::generateHash(Security::generateHash("DC:A6:32:01:02:03")), "3E39C16CD2819B36");
}

TEST(Security, OneChangedLetterChangesTheHash) {
  const std::string base = Security::generateHash(kText64);
  std::set<std::string> seen{base};
  for (size_t i = 0; i < kText64.size(); ++i) {
    for (char replacement : {static_cast<char>(kText64[i] + 1), static_cast<char>(toupper(kText64[i]))}) {
      if (replacement == kText64[i]) continue;
      std::string changed = kText64;
      changed[i] = replacement;
      std::string hash = Security::generateHash(changed);
      EXPECT_TRUE(isHex16(hash)) << hash;
      // insert returns false in second when the hash is already in the set.
      EXPECT_TRUE(seen.insert(hash).second) << "position " << i << " gives a hash seen before";
    }
  }
  // Texts far longer than 256 bytes still hash every byte.
  std::string longText(1000, 'x');
  std::string longHash = Security::generateHash(longText);
  // A change at byte 900 shows bytes past the first 256 reach the hash.
  longText[900] = 'y';
  EXPECT_NE(Security::generateHash(longText), longHash);
}

TEST(Security, TokensAreRandomHexTexts) {
  std::set<std::string> tokens;
  for (int i = 0; i < 1000; ++i) {
    std::string token = Security::generateToken();
    ASSERT_TRUE(isHex16(token)) << token;
    tokens.insert(token);
  }
  // 1000 distinct entries in the set means no token repeated.
  EXPECT_EQ(tokens.size(), 1000u);
}

namespace {
// SetUp points the home at a fresh temporary directory and resets Storage and Security. TearDown
// undoes these in reverse order, so no password or stored file leaks between tests.
class SecurityCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    Storage::resetForTest();
    Security::resetForTest();
  }
  void TearDown() override {
    Security::resetForTest();
    Storage::resetForTest();
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }
  // Null until Security::initialize(sys) has created the node.
  NodePassword* password() { return static_cast<NodePassword*>(tree.root->pathToNode("root\\sys\\pwd")); }

  // Members are built in declaration order at construction, before SetUp runs. The tree and its
  // sys folder therefore exist before the home is set.
  TempDir home;
  Tree tree;
  Node* sys = tree.folder(tree.root, "sys", "System", "system");
};
}  // namespace

TEST_F(SecurityCheck, UninitialisedAcceptsEverything) {
  EXPECT_TRUE(Security::checkToken("", ""));
  EXPECT_TRUE(Security::checkToken("0011223344556677", "wrong"));
  EXPECT_FALSE(Security::hasPassword());
  Security::initialize(nullptr);
  // Initialising with no folder adds no node to sys.
  EXPECT_EQ(sys->childrenCount(), 0);
}

TEST_F(SecurityCheck, AnswersAcceptedAndRefused) {
  Security::initialize(sys);
  Security::initialize(sys);
  ASSERT_NE(password(), nullptr);
  EXPECT_EQ(sys->childrenCount(), 1) << "one password node";
  const std::string token = "0123456789ABCDEF";
  const std::string defaultPwd = Security::getDefaultPassword();
  // The default password is the hash of the hash of the device address text.
  EXPECT_EQ(defaultPwd, Security::generateHash(Security::generateHash(DeviceIdentity::addressText())));

  // No password: every answer passes, an empty one and one for no token included.
  EXPECT_FALSE(Security::hasPassword());
  for (const std::string& answer : {std::string(), std::string("nonsense"), Security::generateHash("x" + token)})
    EXPECT_TRUE(Security::checkToken(token, answer));
  EXPECT_TRUE(Security::checkToken("", ""));

  // The value is written as JSON, with its quotes.
  ASSERT_TRUE(password()->fromString("\"s3cret\""));
  EXPECT_TRUE(Security::hasPassword());
  struct Case {
    const char* name;
    std::string token;
    std::string answer;
    bool accepted;
    bool defaultUsed;
  } cases[] = {
      {"stored password", token, Security::generateHash("s3cret" + token), true, false},
      {"default password", token, Security::generateHash(defaultPwd + token), true, true},
      {"wrong password", token, Security::generateHash("s3creT" + token), false, false},
      {"earlier token", token, Security::generateHash("s3cret" + std::string("FEDCBA9876543210")), false, false},
      {"lower-case answer", token, "x", false, false},
      {"empty answer", token, "", false, false},
      {"no token handed out yet", "", Security::generateHash("s3cret"), false, false},
      {"no token, default password", "", Security::generateHash(defaultPwd), false, false},
  };
  // Replaces the "x" placeholder of case 4 with the right answer in lower case; that answer must
  // be refused.
  std::string lowered = cases[0].answer;
  for (char& ch : lowered) ch = static_cast<char>(tolower(ch));
  cases[4].answer = lowered;
  for (const auto& c : cases) {
    // Output is captured per case, so a warning shows up only in the case that caused it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Security::checkToken(c.token, c.answer), c.accepted) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.defaultUsed ? "W (Security): default password used\n" : "")
        << c.name;
  }

  // A password written with JSON escapes, as a client's JSON library sends one holding a quote, a
  // backslash and a letter past ASCII: the characters it stands for prove it, and so does the text
  // as written; half of it does not.
  ASSERT_TRUE(password()->fromString(R"("say \"hi\" \\ caf\u00e9")"));
  // The decoded UTF-8 text and the escaped text as written are both accepted; a prefix of it is
  // not.
  for (const auto& [proof, accepted] : std::initializer_list<std::pair<std::string, bool>>{
           {"say \"hi\" \\ caf\xc3\xa9", true}, {R"(say \"hi\" \\ caf\u00e9)", true}, {"say \"hi\"", false}})
    EXPECT_EQ(Security::checkToken(token, Security::generateHash(proof + token)), accepted) << proof;

  // An empty password switches the check off again.
  ASSERT_TRUE(password()->fromString("\"\""));
  EXPECT_FALSE(Security::hasPassword());
  // With the check off, even an empty token passes.
  EXPECT_TRUE(Security::checkToken("", "anything"));
}

TEST_F(SecurityCheck, PasswordIsStoredButNeverShown) {
  Security::initialize(sys);
  NodePassword* node = password();
  ASSERT_TRUE(node->fromString("\"hidden\""));
  // toString gives the stored text while both JSON forms show an empty value.
  EXPECT_EQ(node->toString(), "hidden");
  EXPECT_EQ(node->getJSON(DESC_FULL),
            "root\\sys\\pwd:{\"desc\":\"Password\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"string\","
            "\"def\":\"\"}");
  EXPECT_EQ(node->getJSON(DESC_VALUE), "root\\sys\\pwd:{\"value\":\"\"}");
  // A remote write still changes it.
  EXPECT_TRUE(tree.root->parseJSON("root\\sys\\pwd:{\"value\":\"other\"}"));
  EXPECT_EQ(node->toString(), "other");
  // storeStorage returns 1 for a write, and the file holds the text plus its terminating NUL:
  // "other\0", 6 bytes.
  EXPECT_EQ(node->storeStorage(), 1);
  EXPECT_EQ(readFile(home.file(std::string("storage/") + node->getStorageId())), std::string("other\0", 6));
}
