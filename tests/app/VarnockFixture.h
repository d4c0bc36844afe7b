#pragma once
// The unit's application object built in the test process on a temporary home: a recording board
// in place of the board support, the two control sources the board support makes, no screens.
// Torn down after each test (blocks, chain, tree, sources).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Varnock.h"
#include "app/VarnockBoard.h"
#include "audio/AudioProcessor.h"
#include "controls/Control.h"
#include "controls/Source.h"
#include "nodes/Node.h"
#include "nodes/NodeFloat.h"
#include "nodes/System.h"
#include "porting/CommandRunner.h"
#include "porting/HostProfile.h"
#include "porting/RecordingCommandRunner.h"
#include "tests/support/TempDir.h"

class RecordingBoard : public VarnockBoard {
 public:
  void setEncoderReversed(bool reversed) override { encoderReversed = reversed; }
  bool usbDataMode() const override { return dataMode; }
  void setUsbDataMode(bool data) override { dataMode = data; }

  bool encoderReversed = false;
  bool dataMode = true;  // the board starts with the serial function linked
};

// A source that only names itself, as the board's MIDI input and analog control input do.
class NamedSource : public Source {
 public:
  NamedSource(const char* name, const char* label) : Source(name, label) {}
  ~NamedSource() = default;
};

class VarnockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    setenv("APP_CALLED", "1", 1);
    HostProfile::reload();
    setCommandRunner(&runner);
    System::resetForTest();
    AudioProcessor::resetForTest();
    Control::clear();
    System::initialize("kt0712");
    testing::internal::CaptureStdout();
    app = new Varnock(System::appNode(), System::rootNode(), parts());
    log = testing::internal::GetCapturedStdout();
    root = System::rootNode();
  }
  void TearDown() override {
    delete app;
    AudioProcessor::resetForTest();
    System::resetForTest();
    Control::clear();
    setCommandRunner(nullptr);
    unsetenv("APP_CALLED");
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }

  Varnock::Parts parts() {
    Varnock::Parts p;
    p.board = [this]() -> VarnockBoard* {
      sources.emplace_back(new NamedSource("midi", "MIDI"));
      sources.emplace_back(new NamedSource("ctrl", "Ctrl"));
      return &board;
    };
    return p;
  }

  Node* node(const std::string& path) {
    Node* n = root->pathToNode(path);
    EXPECT_NE(n, nullptr) << path;
    return n;
  }
  // Sets a float parameter (clamped to its range).
  void setFloat(const std::string& path, float value) {
    auto* f = dynamic_cast<NodeFloat*>(node(path));
    ASSERT_NE(f, nullptr) << path;
    f->setValue(value);
    ASSERT_EQ(f->getValue(), value) << path;
  }
  // Writes a value as a remote client does; false when the node refused it.
  bool write(const std::string& path, const std::string& json) { return root->parseJSON(path + ":{\"value\":" + json + "}"); }

  TempDir home;
  RecordingCommandRunner runner;
  RecordingBoard board;
  std::vector<std::unique_ptr<NamedSource>> sources;
  Varnock* app = nullptr;
  Node* root = nullptr;
  std::string log;
};
