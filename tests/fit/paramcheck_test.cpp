#include "fit/paramcheck.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>

#include "engine/brightness.h"
#include "engine/errors.h"

namespace {

using c2d::at;
using c2d::ParamTable;

// value, centre, low, high, step of LTOT .. NB: a table no check refuses.
ParamTable healthy() {
  const float lines[12][5] = {
      {2000, 2000, 1, 1e5, 200}, {0.3, 0.3, 0, 1, 0.1},  {1.5, 1.5, 0.5, 6, 0.3},  {0.2, 0.2, 0, 0.8, 0.1},
      {30, 30, 0, 180, 10},      {3, 3, 1, 8, 0.5},      {40, 40, 0, 80, 10},      {30, 30, 0, 180, 10},
      {0, 0, -1, 1, 0.2},        {0, 0, -1, 1, 0.2},     {10, 10, 0, 20, 0.5},     {2, 2, 0.5, 6, 0.5}};
  ParamTable t{};
  for (int r = 1; r <= 12; ++r)
    for (int f = 1; f <= 5; ++f) t[at(r, f)] = lines[r - 1][f - 1];
  return t;
}

void set(ParamTable& t, int line, float value, float low, float high) {
  t[at(line, c2d::VALUE)] = value;
  t[at(line, c2d::CENTRE)] = value;
  t[at(line, c2d::LOW)] = low;
  t[at(line, c2d::HIGH)] = high;
}

// BT is each band's own line: a bulge or disk is ruled out only in both.
void set_bt(ParamTable& t, ParamTable& u, float bt) {
  set(t, c2d::BT, bt, bt, bt);
  set(u, c2d::BT, bt, bt, bt);
}

TEST(ParamCheck, LimitsOutOfOrderNameTheirLine) {
  ParamTable t = healthy();
  EXPECT_FALSE(c2d::limits_fault(t));
  set(t, c2d::BT, 0.3f, 0.6f, 0.2f);
  set(t, c2d::NB, 2.0f, 3.0f, 1.0f);
  const auto fault = c2d::limits_fault(t);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->line, c2d::BT);
  EXPECT_STREQ(fault->why.what(), "the low limit 0.6 lies above the high limit 0.2");
  set(t, c2d::BT, 0.3f, 0.3f, 0.3f);  // equal limits fix a line
  EXPECT_EQ(c2d::limits_fault(t)->line, c2d::NB);
}

// The largest real below 90: its cosine, with the single-precision pi, is
// still positive, while 90 itself gives -4.37e-8.
const float kBelow90 = std::nextafter(90.0f, 0.0f);

TEST(ParamCheck, InclinationNinetyIsTheFirstThatLosesTheDimming) {
  EXPECT_TRUE(c2d::disk_dimming(c2d::radians(kBelow90), 1.0f));
  EXPECT_FALSE(c2d::disk_dimming(c2d::radians(90.0f), 1.0f));
  EXPECT_FALSE(c2d::disk_dimming(c2d::radians(90.0f), 0.5f));  // no real power, and no trap
  EXPECT_TRUE(c2d::disk_dimming(c2d::radians(90.0f), 2.0f));   // an even power is positive
  EXPECT_TRUE(c2d::disk_dimming(c2d::radians(90.0f), 0.0f));
  EXPECT_FALSE(c2d::disk_dimming(c2d::radians(89.999f), -9.0f));  // 1.7e-5^-9 passes 3e38
}

TEST(ParamCheck, LinesTheModelCannotRenderAtSomeReachableValue) {
  struct Case {
    const char* what;
    std::function<void(ParamTable&, ParamTable&)> change;
    float c_abs;
    long osamp;
    int line;  // 0: no fault
  };
  const Case cases[] = {
      {"healthy", [](ParamTable&, ParamTable&) {}, 1.0f, 3, 0},
      {"flux target 0", [](ParamTable& t, ParamTable&) { t[at(c2d::LTOT, c2d::CENTRE)] = 0.0f; }, 1.0f, 3, c2d::LTOT},
      {"start flux 0", [](ParamTable& t, ParamTable&) { t[at(c2d::LTOT, c2d::VALUE)] = 0.0f; }, 1.0f, 3, c2d::LTOT},
      {"band 2 flux", [](ParamTable&, ParamTable& u) { u[at(c2d::LTOT, c2d::VALUE)] = -5.0f; }, 1.0f, 3, c2d::LTOT},
      {"flux low 0 with a bulge", [](ParamTable& t, ParamTable&) { set(t, c2d::LTOT, 2000, 0, 1e5); }, 1.0f, 3,
       c2d::LTOT},
      {"flux low 0, no bulge", [](ParamTable& t, ParamTable& u) {
         set(t, c2d::LTOT, 2000, 0, 1e5);
         set(u, c2d::LTOT, 2000, 0, 1e5);
         set_bt(t, u, 0);
       }, 1.0f, 3, 0},
      {"flux low below 0, disk", [](ParamTable& t, ParamTable& u) {
         set(t, c2d::LTOT, 2000, -1, 1e5);
         set_bt(t, u, 0);
       }, 1.0f, 3, c2d::LTOT},
      {"flux low 0, bulge only in band 2", [](ParamTable& t, ParamTable& u) {
         set(t, c2d::LTOT, 2000, 0, 1e5);
         set(u, c2d::LTOT, 2000, 0, 1e5);
         set(t, c2d::BT, 0, 0, 0);
       }, 1.0f, 3, c2d::LTOT},
      {"BT below 0", [](ParamTable& t, ParamTable&) { set(t, c2d::BT, 0.3f, -0.1f, 1); }, 1.0f, 3, c2d::BT},
      {"BT above 1", [](ParamTable& t, ParamTable&) { set(t, c2d::BT, 0.3f, 0, 1.1f); }, 1.0f, 3, c2d::BT},
      {"BT above 1, disk a point", [](ParamTable& t, ParamTable&) {
         set(t, c2d::BT, 0.3f, 0, 1.1f);
         set(t, c2d::RD, 0.1f, 0.05f, 0.15f);
       }, 1.0f, 3, 0},
      {"E reaches 1", [](ParamTable& t, ParamTable&) { set(t, c2d::E, 0.2f, 0, 1); }, 1.0f, 3, c2d::E},
      {"E starts at 1", [](ParamTable& t, ParamTable&) { t[at(c2d::E, c2d::VALUE)] = 1.0f; }, 1.0f, 3, c2d::E},
      {"E 1, bulge a point", [](ParamTable& t, ParamTable&) {
         set(t, c2d::E, 0.2f, 0, 1);
         set(t, c2d::RE, 0.1f, 0.0f, 0.19f);
       }, 1.0f, 3, 0},
      {"E 1, bulge without light", [](ParamTable& t, ParamTable& u) {
         set(t, c2d::E, 0.2f, 0, 1);
         set_bt(t, u, 0);
       }, 1.0f, 3, 0},
      {"I reaches 90", [](ParamTable& t, ParamTable&) { set(t, c2d::I, 40, 0, 90); }, 1.0f, 3, c2d::I},
      {"I just below 90", [](ParamTable& t, ParamTable&) { set(t, c2d::I, 40, 0, kBelow90); }, 1.0f, 3, 0},
      {"I 90 with C_ABS 0", [](ParamTable& t, ParamTable&) { set(t, c2d::I, 40, 0, 90); }, 0.0f, 3, 0},
      {"I 90 with C_ABS 2", [](ParamTable& t, ParamTable&) { set(t, c2d::I, 40, 0, 90); }, 2.0f, 3, 0},
      {"I across 180", [](ParamTable& t, ParamTable&) { set(t, c2d::I, -200, -200, 200); }, 2.0f, 3, 0},
      {"I across 90, C_ABS -6", [](ParamTable& t, ParamTable&) { set(t, c2d::I, 80, 80, 100); }, -6.0f, 3, c2d::I},
      {"I beyond 90, no disk", [](ParamTable& t, ParamTable& u) {
         set(t, c2d::I, 40, 0, 120);
         set_bt(t, u, 1);
       }, 1.0f, 3, 0},
      {"I around 270", [](ParamTable& t, ParamTable&) { set(t, c2d::I, 300, 260, 300); }, 1.0f, 3, c2d::I},
      {"DX off every mesh", [](ParamTable& t, ParamTable&) { set(t, c2d::DX, 0, -1e9, 1); }, 1.0f, 3, c2d::DX},
      {"DY far but usable", [](ParamTable& t, ParamTable&) { set(t, c2d::DY, 0, -1e8, 1); }, 1.0f, 3, 0},
      {"NB reaches 0.1", [](ParamTable& t, ParamTable&) { set(t, c2d::NB, 2, 0.1f, 6); }, 1.0f, 3, c2d::NB},
      {"NB 0.1, BT fixed at 0", [](ParamTable& t, ParamTable& u) {
         set(t, c2d::NB, 2, 0.1f, 6);
         set_bt(t, u, 0);
       }, 1.0f, 3, 0},
      // 0.19 data pixels draw no bulge on the outer mesh, nor on a core mesh
      // of osamp 5: 0.95 fine pixels against 1.
      {"NB 0.1, RE below 0.2", [](ParamTable& t, ParamTable&) {
         set(t, c2d::NB, 2, 0.1f, 6);
         set(t, c2d::RE, 0.1f, 0, 0.19f);
       }, 1.0f, 5, 0},
      {"NB 0.1, RE 0.2", [](ParamTable& t, ParamTable&) {
         set(t, c2d::NB, 2, 0.1f, 6);
         set(t, c2d::RE, 0.1f, 0, 0.2f);
       }, 1.0f, 5, c2d::NB},
      // The bulge's centre: LTOT up to 2e5, BT 1, E 0.8 and RE 0.5 give
      // 10^22.1 at NB 20, 10^30.7 at NB 30 (10^27.4 with LTOT up to 100)
      // and 10^39.3 at NB 40.
      {"NB fixed at 40", [](ParamTable& t, ParamTable&) { set(t, c2d::NB, 40, 40, 40); }, 1.0f, 3, c2d::NB},
      {"NB up to 50", [](ParamTable& t, ParamTable&) { set(t, c2d::NB, 2, 0.5f, 50); }, 1.0f, 3, c2d::NB},
      {"NB up to 20", [](ParamTable& t, ParamTable&) { set(t, c2d::NB, 2, 0.5f, 20); }, 1.0f, 3, 0},
      {"NB 30, flux up to 100", [](ParamTable& t, ParamTable& u) {
         set(t, c2d::NB, 30, 30, 30);
         set(t, c2d::LTOT, 50, 1, 50);
         set(u, c2d::LTOT, 50, 1, 50);
       }, 1.0f, 3, 0},
      {"NB 30, flux up to 2e5", [](ParamTable& t, ParamTable&) { set(t, c2d::NB, 30, 30, 30); }, 1.0f, 3, c2d::NB},
      {"NB up to the largest real", [](ParamTable& t, ParamTable&) { set(t, c2d::NB, 2, 0.5f, 3.4e38f); }, 1.0f, 3,
       c2d::NB},
      // Twice the flux's high limit is beyond the reals: the bulge is
      // measured without overflowing one.
      {"flux up to the largest real", [](ParamTable& t, ParamTable&) { set(t, c2d::LTOT, 2000, 1, 3.4e38f); }, 1.0f,
       3, c2d::NB},
      {"NB 40 without a bulge", [](ParamTable& t, ParamTable& u) {
         set(t, c2d::NB, 40, 40, 40);
         set_bt(t, u, 0);
       }, 1.0f, 3, 0},
  };
  for (const Case& c : cases) {
    ParamTable t = healthy(), u = healthy();
    c.change(t, u);
    c2d::copy_shared_lines(t, u);
    std::feclearexcept(FE_ALL_EXCEPT);
    const auto fault = c2d::model_fault(t, u, c.c_abs, c.osamp);
    EXPECT_EQ(fault ? fault->line : 0, c.line) << c.what << ": " << (fault ? fault->why.what() : "");
    // The task's traps would end it on any of these.
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO)) << c.what;
  }
}

// What a fault says: the value that fails and the rule.
TEST(ParamCheck, FaultsSayWhichValueFails) {
  ParamTable t = healthy();
  set(t, c2d::NB, 2, 0.1f, 6);
  EXPECT_STREQ(c2d::model_fault(t, t, 1.0f, 3)->why.what(), "NB can reach 0.1: the Sersic index must exceed 0.1636");
  t = healthy();
  set(t, c2d::NB, 40, 40, 40);
  EXPECT_STREQ(c2d::model_fault(t, t, 1.0f, 3)->why.what(),
            "NB can reach 40: with LTOT up to twice 100000, BT 1, E 0.8 and RE down to 0.5 the bulge's centre would "
            "reach a brightness of 10^39 per pixel, beyond the 10^30 that the model's integrals can hold: lower "
            "NB's high limit");
  t = healthy();
  set(t, c2d::I, 40, 0, 90);
  EXPECT_STREQ(c2d::model_fault(t, t, 1.0f, 3)->why.what(),
            "at I = 90 the disk's dimming cos(I)^C_ABS is no real for C_ABS = 1 (cos 90 is below 0 in single "
            "precision)");
}

// The engine agrees: where the check finds I = 90 and NB = 0.1 faulty, the
// model refuses them; just inside, it renders.
TEST(ParamCheck, TheModelRefusesWhatTheCheckRefuses) {
  c2d::ModelParams p{2000, 0.3f, 1.5f, 0.2f, 30, 3, 40, 30, 0, 0, 2};
  EXPECT_NO_THROW(c2d::model_state(p, 1.0f, 64, 64, 1.0f));
  p.incl = 90.0f;
  EXPECT_THROW(c2d::model_state(p, 1.0f, 64, 64, 1.0f), c2d::DomainError);
  p.incl = kBelow90;
  EXPECT_NO_THROW(c2d::model_state(p, 1.0f, 64, 64, 1.0f));
  p.nb = 0.1f;
  EXPECT_THROW(c2d::model_state(p, 1.0f, 64, 64, 1.0f), c2d::DomainError);
}

// The bulge's centre that the NB check bounds is the model's own: Ie e^b_n
// of the rendered bulge, from its normalisation in powers and Gamma.
TEST(ParamCheck, CentralBrightnessInLogarithmsIsTheModels) {
  for (float nb : {0.5f, 1.0f, 2.0f, 4.0f, 10.0f, 20.0f}) {
    for (float unit : {1.0f, 3.0f}) {
      const c2d::ModelParams p{2000, 0.3f, 1.5f, 0.2f, 30, 3, 40, 30, 0, 0, nb};
      const c2d::ModelState s = c2d::model_state(p, unit, 64, 64, 1.0f);
      const double peak = std::log(static_cast<double>(s.bulge.sbeff)) + static_cast<double>(s.bulge.bn);
      EXPECT_NEAR(c2d::bulge_log_peak(p, 1.5f * unit), peak, 1e-5 * std::fabs(peak) + 1e-6) << nb << " " << unit;
    }
  }
}

}  // namespace
