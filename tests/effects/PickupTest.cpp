// Pickup simulator: the node tree, the response index of each pair, the built-in responses, the
// external gain on or off, loads only on a change, persistence with the storage flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "effects/Pickup.h"
#include "effects/PickupResponses.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "nodes/Storage.h"
#include "tests/audio/AudioFixture.h"

namespace {

using Signal = std::vector<float>;

// Uniform noise in [-0.5, 0.5) from a fixed seed, so the same seed always gives the same signal
// and a test can recompute its expected output.
Signal noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  Signal x(n);
  for (float& v : x) v = u(rng);
  return x;
}

// Reference FIR: y[n] is gain times the sum of h[k]·x[n−k] for k < taps, accumulated in double.
// The k <= n bound treats samples before the start as zero, which models a block starting from
// silence; at n = 0 only h[0]·x[0]·gain counts.
Signal convolve(const Signal& x, const float* h, int taps, float gain) {
  Signal y(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    double sum = 0.0;
    for (int k = 0; k < taps && static_cast<size_t>(k) <= n; ++k) sum += static_cast<double>(h[k]) * x[n - k] * gain;
    y[n] = static_cast<float>(sum);
  }
  return y;
}

class PickupTest : public AudioFixture {
 protected:
  // Each test gets a fresh "pickup" folder under the app node; make() must come after it, because
  // the simulator builds its nodes inside that folder.
  void SetUp() override {
    AudioFixture::SetUp();
    folder = new NodeItem(System::appNode(), "pickup", "Pickup Simulator", "", "vfolder");
  }
  void TearDown() override {
    AudioProcessor::resetForTest();
    pickup.reset();
    AudioFixture::TearDown();
  }
  void make(bool storage) {
    pickup = std::make_unique<Pickup>(folder, storage);
    // dynamic_cast yields nullptr if the path is absent or the node is not a NodeEnum.
    inPick = dynamic_cast<NodeEnum*>(System::rootNode()->pathToNode("root\\app\\pickup\\in_pick"));
    outPick = dynamic_cast<NodeEnum*>(System::rootNode()->pathToNode("root\\app\\pickup\\out_pick"));
  }
  // Runs channel 0 through the block; channel 1 carries `other`, which must come back untouched.
  Signal run(const Signal& x, const Signal& other) {
    // Processes 16 samples per call, so x.size() must be a multiple of 16 and other at least as
    // long; each memcpy moves a whole block.
    Signal y(x.size());
    float buf[2][16];
    for (size_t i = 0; i < x.size(); i += 16) {
      std::memcpy(buf[0], x.data() + i, sizeof buf[0]);
      std::memcpy(buf[1], other.data() + i, sizeof buf[1]);
      // exec works in place on the 2×16 buffer and is expected to return false on every block.
      EXPECT_FALSE(Pickup::exec(pickup.get(), buf));
      EXPECT_EQ(std::memcmp(buf[1], other.data() + i, sizeof buf[1]), 0);
      std::memcpy(y.data() + i, buf[0], sizeof buf[0]);
    }
    return y;
  }

  NodeItem* folder = nullptr;
  std::unique_ptr<Pickup> pickup;
  NodeEnum* inPick = nullptr;
  NodeEnum* outPick = nullptr;
};

TEST_F(PickupTest, NodeTree) {
  make(false);
  // Defaults: Enable OFF, input "Single Coil", output "Humbucker Bright", with the options in this
  // order.
  EXPECT_EQ(folder->getJSON(DESC_FULL, true),
            "root\\app\\pickup:{\"desc\":\"Pickup Simulator\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"vfolder\",\"def\":\"\"}\r\n"
            "root\\app\\pickup\\on_off:{\"desc\":\"Enable\",\"value\":\"OFF\",\"type\":\"enum\",\"def\":\"OFF\",\"options\":[\"ON\",\"OFF\"]}\r\n"
            "root\\app\\pickup\\in_pick:{\"desc\":\"Input\",\"value\":\"Single Coil\",\"type\":\"enum\",\"def\":\"Single Coil\",\"options\":[\"Single Coil\",\"Single Coil Bright\",\"Humbucker\"]}\r\n"
            "root\\app\\pickup\\out_pick:{\"desc\":\"Output\",\"value\":\"Humbucker Bright\",\"type\":\"enum\",\"def\":\"Humbucker Bright\",\"options\":[\"Humbucker Bright\",\"Humbucker Classic\",\"Humbucker Modern\",\"Humbucker Rails\",\"Humbucker Ricky\",\"Humbucker Vintage\",\"Humbucker Wide\",\"Humbucker Wide Jazz\",\"Humbucker Jazz Box\",\"Single Coil Active\",\"Single Coil Bridge+Mid\",\"Single Coil Hot\",\"Single Coil Modern\",\"Single Coil Neck+Mid\",\"Single Coil P90\",\"Single Coil P90J\",\"Single Coil Tele\",\"Single Coil Vintage\"]}");
  EXPECT_EQ(pickup->getOnOff(), System::rootNode()->pathToNode("root\\app\\pickup\\on_off"));
}

TEST_F(PickupTest, BuiltInResponses) {
  // 54 responses, one for each of the 3 inputs times the 18 outputs.
  ASSERT_EQ(pickup_count, 54);
  std::set<std::string> names;
  for (int i = 0; i < pickup_count; ++i) {
    float peak = 0.0f;
    for (int k = 0; k < kPickupTaps; ++k) {
      ASSERT_TRUE(std::isfinite(pickup_ptr[i][k])) << i;
      // A subnormal tap costs many times a normal one on every block.
      ASSERT_NE(std::fpclassify(pickup_ptr[i][k]), FP_SUBNORMAL) << i << " " << k;
      peak = std::max(peak, std::fabs(pickup_ptr[i][k]));
    }
    // All responses share one peak magnitude, within 1e-6.
    EXPECT_NEAR(peak, 0.8912508f, 1e-6f) << pickup_names[i];
    // Each decays well inside its 1024 taps.
    EXPECT_LT(std::fabs(pickup_ptr[i][kPickupTaps - 1]), 1e-6f) << pickup_names[i];
    names.insert(pickup_names[i]);
  }
  // A set of 54 entries shows that no two names repeat.
  EXPECT_EQ(names.size(), 54u);
  EXPECT_STREQ(pickup_names[0], "HumBkr--HB-Bright");
  EXPECT_STREQ(pickup_names[53], "SingleBrite--SC-Vintage");
  // Every pair has a response of its own.
  for (int i = 0; i < pickup_count; ++i)
    for (int j = i + 1; j < pickup_count; ++j)
      EXPECT_NE(std::memcmp(pickup_ptr[i], pickup_ptr[j], kPickupTaps * sizeof(float)), 0) << i << " " << j;
}

struct PairCase {
  const char* in;
  const char* out;
  int index;
};

class PickupPairs : public PickupTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PickupPairs, LoadsTheResponseOfThePair) {
  const PairCase& c = GetParam();
  make(false);
  pickup->getOnOff()->setValue("ON");
  inPick->setValue(c.in);
  outPick->setValue(c.out);
  // The gain, like the pair, takes effect at compile(); the expected signal below applies the same
  // 1.5.
  pickup->setExtGain(1.5f);
  pickup->compile();
  EXPECT_EQ(pickup->loadedIndex(), c.index);
  const Signal x = noise(2048, 1), other = noise(2048, 2);
  const Signal y = run(x, other);
  const Signal e = convolve(x, pickup_ptr[c.index], kPickupTaps, 1.5f);
  float worst = 0.0f;
  for (size_t i = 0; i < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - e[i]));
  EXPECT_LT(worst, 1e-5f);
}

// Index is row × 18 + output option, with rows Humbucker 0, Single Coil 1, Single Coil Bright 2.
// That row order differs from the enum's option order. Example: "Single Coil Bright" into
// "Humbucker Jazz Box" gives 2 × 18 + 8 = 44.
INSTANTIATE_TEST_SUITE_P(Table, PickupPairs,
                         ::testing::Values(PairCase{"Humbucker", "Humbucker Bright", 0},
                                           PairCase{"Humbucker", "Single Coil Vintage", 17},
                                           PairCase{"Single Coil", "Humbucker Bright", 18},
                                           PairCase{"Single Coil", "Single Coil P90", 32},
                                           PairCase{"Single Coil Bright", "Humbucker Jazz Box", 44},
                                           PairCase{"Single Coil Bright", "Single Coil Vintage", 53}));

// With Enable at its OFF default, the output is exactly the input times the external gain;
// EXPECT_EQ allows no filtering at all.
TEST_F(PickupTest, OffStillAppliesTheExternalGain) {
  make(false);
  pickup->setExtGain(2.0f);
  pickup->compile();
  const Signal x = noise(64, 3), other = noise(64, 4);
  const Signal y = run(x, other);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[i], 2.0f * x[i]);

  // "Enable" on but the external switch off: the same.
  pickup->getOnOff()->setValue("ON");
  // The external switch overrides Enable: with it off, the result is the same plain gain as with
  // Enable OFF.
  pickup->setExtOnOff(false);
  pickup->compile();
  const Signal y2 = run(x, other);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y2[i], 2.0f * x[i]);
}

TEST_F(PickupTest, LoadsOnlyWhenThePairChanges) {
  make(false);
  pickup->getOnOff()->setValue("ON");
  pickup->compile();
  // Default pair: row 1, output 0, so 1 × 18 + 0 = 18.
  EXPECT_EQ(pickup->loadedIndex(), 18);  // "Single Coil" into "Humbucker Bright"
  // The second channel is silence here; run() still checks that it comes back unchanged.
  const Signal x = noise(1024, 5), other(1024, 0.0f);
  run(x, other);

  // Only "Output" changes: the next pass loads its response.
  outPick->setValue("Single Coil Tele");
  pickup->compile();
  // "Single Coil Tele" is output option 16, so 18 + 16 = 34.
  EXPECT_EQ(pickup->loadedIndex(), 34);
  // A change undone before the next pass loads nothing new.
  inPick->setValue("Humbucker");
  // The pair is compared only at compile(), so setting a value and restoring it before then leaves
  // the loaded response alone.
  inPick->setValue("Single Coil");
  pickup->compile();
  EXPECT_EQ(pickup->loadedIndex(), 34);

  // A second simulator loads its own pair on its first pass, whatever the first one did.
  auto* folder2 = new NodeItem(System::appNode(), "pickup2", "Pickup Simulator", "", "vfolder");
  // Built on its own folder with default values, it must reach index 18 from its own state and not
  // from the first simulator's.
  Pickup second(folder2, false);
  second.compile();
  EXPECT_EQ(second.loadedIndex(), 18);
  AudioProcessor::resetForTest();
}

struct StorageCase {
  bool storage;
  const char* onOff;
  const char* in;
  const char* out;
};

class PickupStorage : public PickupTest, public ::testing::WithParamInterface<StorageCase> {};

// With the storage flag the three values come back at the next start; without it the defaults.
TEST_P(PickupStorage, ValuesAtTheNextStart) {
  const StorageCase& c = GetParam();
  make(c.storage);
  pickup->getOnOff()->setValue("ON");
  inPick->setValue("Humbucker");
  outPick->setValue("Single Coil P90J");
  // Storage writes are deferred; pumping tasks for four times the write delay lets pending writes
  // complete before the restart.
  for (int i = 0; i < 4 * Storage::writeDelay; ++i) Storage::tasks();

  AudioProcessor::resetForTest();
  pickup.reset();
  // Resets the system and initializes it again as a new start; the old folder belongs to the reset
  // tree, so a new one is made before make() reads the stored values.
  System::resetForTest();
  System::initialize("kt0712");
  folder = new NodeItem(System::appNode(), "pickup", "Pickup Simulator", "", "vfolder");
  make(c.storage);
  EXPECT_EQ(pickup->getOnOff()->toString(), c.onOff);
  EXPECT_EQ(inPick->toString(), c.in);
  EXPECT_EQ(outPick->toString(), c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, PickupStorage,
                         ::testing::Values(StorageCase{true, "ON", "Humbucker", "Single Coil P90J"},
                                           StorageCase{false, "OFF", "Single Coil", "Humbucker Bright"}));

}  // namespace
