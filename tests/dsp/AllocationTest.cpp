#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "dsp/QuadBiquad.h"
#include "dsp/QuadComp.h"
#include "dsp/QuadFIR.h"
#include "dsp/SchroederAllPass.h"

namespace {

bool alignedTo(const void* p, std::uintptr_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

}  // namespace

TEST(Allocation, ClassesComeFromTheirOwnAlignedOperatorNew) {
  // Made the way the blocks make them, once, with new.
  std::unique_ptr<QuadBiquad> biquad(new QuadBiquad());
  std::unique_ptr<QuadComp> comp(new QuadComp());
  std::unique_ptr<QuadFIR> fir(new QuadFIR(2048));
  std::unique_ptr<SchroederAllPass> allpass(new SchroederAllPass(2048));
  EXPECT_TRUE(alignedTo(biquad.get(), alignof(QuadBiquad)));
  EXPECT_TRUE(alignedTo(comp.get(), alignof(QuadComp)));
  EXPECT_TRUE(alignedTo(fir.get(), alignof(QuadFIR)));
  EXPECT_TRUE(alignedTo(allpass.get(), alignof(SchroederAllPass)));
  // The arrays the vector loads read are 16-byte aligned.
  EXPECT_TRUE(alignedTo(biquad->coefficients(), 16));
  EXPECT_TRUE(alignedTo(biquad->state(), 16));
  EXPECT_TRUE(alignedTo(fir->coefficients(), 16));

  // Arrays of sections as the blocks hold them.
  std::unique_ptr<QuadBiquad[]> sections(new QuadBiquad[8]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(sections[i].coefficients()[0], 0.0f);
}
