// The object modules of the initial estimates and the symmetrisation, linked
// on their own as IRAF code links them: buffers in the Mem common, the CL's
// "dobkg" through clgetb_, nothing of the package's libraries.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
alignas(8192) char mem_[1 << 20];
long ginitm_(long* imbf, float* mdpar, long* nx, long* ny, long* mskbf, float* pflag, float* bkgsig);
long symmee_(long* inbf, long* symbf, long* mskbf, long* nx, long* ny, float* mdpar, float* bkgsig);
}

namespace {

long dobkg_answer = 0;
std::vector<std::string> asked;
std::string raised;

std::string from_xchar(const short* s) {
  std::string out;
  for (; *s != 0; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

// Real buffers of n elements at Mem indices, one after the other.
struct MemBuffers {
  long next = 1;
  long alloc(std::size_t n) {
    const long p = next;
    next += static_cast<long>(n);
    return p;
  }
  float* at(long p) { return reinterpret_cast<float*>(mem_) + (p - 1); }
};

}  // namespace

extern "C" long clgetb_(short* param) {
  asked.push_back(from_xchar(param));
  return dobkg_answer;
}

// IRAF's error exit does not return: here it unwinds to the test.
extern "C" long xerror_(long* /*code*/, short* message) {
  raised = from_xchar(message);
  throw std::runtime_error(raised);
}

namespace {

TEST(ObjectModules, StartGuessReadsMemBuffersAndTheCl) {
  for (const long dobkg : {1L, 0L}) {
    long nx = 20, ny = 20;
    const auto n = static_cast<std::size_t>(nx * ny);
    MemBuffers mem;
    long im = mem.alloc(n), msk = mem.alloc(n);
    for (std::size_t p = 0; p < n; ++p) {
      mem.at(im)[p] = (p % 2 == 0) ? 9.0f : 11.0f;  // sky 10, sigma about 1
      mem.at(msk)[p] = 0.0f;
    }
    mem.at(im)[10 * 20 + 4] = 510.0f;  // the galaxy: one pixel at (5, 11)
    mem.at(msk)[10 * 20 + 4] = -1.0f;
    float table[60] = {};
    for (int r = 0; r < 12; ++r) table[r * 5 + 4] = 1.0f;
    float pflag = 3.0f, bkgsig = 0.5f;
    dobkg_answer = dobkg;
    asked.clear();
    EXPECT_EQ(ginitm_(&im, table, &nx, &ny, &msk, &pflag, &bkgsig), 0);
    EXPECT_EQ(asked, std::vector<std::string>{"dobkg"});
    const float sky = dobkg ? 10.0f : 0.0f;
    EXPECT_NEAR(table[10 * 5], sky, 1e-5f);          // DB
    EXPECT_NEAR(bkgsig, dobkg ? 1.0f : 0.5f, 0.01f);
    EXPECT_EQ(table[8 * 5], 5.0f - 10.0f);           // DX: column 5, centre 10
    EXPECT_EQ(table[9 * 5], 11.0f - 10.0f);          // DY: row 11, centre 10
    EXPECT_EQ(table[0], 375.0f);                     // LTOT: faint
  }
}

TEST(ObjectModules, StartGuessRefusalBecomesAnIrafError) {
  // A blank frame whose galaxy value is 0: the sky estimate (sigma 0) flags
  // every pixel, and no galaxy pixel is left.
  long nx = 12, ny = 12;
  MemBuffers mem;
  long im = mem.alloc(144), msk = mem.alloc(144);
  std::fill(mem.at(im), mem.at(im) + 144, 0.0f);
  std::fill(mem.at(msk), mem.at(msk) + 144, 0.0f);
  float table[60] = {};
  float pflag = 0.0f, bkgsig = 0.0f;
  dobkg_answer = 1;
  EXPECT_THROW(ginitm_(&im, table, &nx, &ny, &msk, &pflag, &bkgsig), std::runtime_error);
  EXPECT_NE(raised.find("no pixel of the galaxy's mask value"), std::string::npos) << raised;
}

TEST(ObjectModules, SymmetrizeWritesTheMemBuffers) {
  long nx = 5, ny = 1;
  MemBuffers mem;
  long in = mem.alloc(5), sym = mem.alloc(5), msk = mem.alloc(5);
  const float data[] = {1, 2, 3, 9, 1};
  for (int p = 0; p < 5; ++p) {
    mem.at(in)[p] = data[p];
    mem.at(msk)[p] = 0.0f;
  }
  float table[60] = {};
  float bkgsig = 0.0f;
  EXPECT_EQ(symmee_(&in, &sym, &msk, &nx, &ny, table, &bkgsig), 0);
  EXPECT_EQ(std::vector<float>(mem.at(sym), mem.at(sym) + 5), (std::vector<float>{1, 2, 3, 2, 1}));
  EXPECT_EQ(std::vector<float>(mem.at(msk), mem.at(msk) + 5), std::vector<float>(5, -1.0f));
}

}  // namespace
