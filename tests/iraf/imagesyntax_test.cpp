#include "iraf/imagesyntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ImageSyntax, EntriesSplitAtCommasOutsideBrackets) {
  const std::vector<std::string_view> want = {"a", "b[1,2]", "c\\,d", "@l.lst"};
  EXPECT_EQ(iraf::entries_of(" a, b[1,2],,c\\,d , @l.lst,"), want);
  EXPECT_TRUE(iraf::entries_of("  ").empty());
}

// Each form measured against IRAF's expansion (imtopn) and map (immap):
// the refused ones crashed the task or failed past its error handler.
struct NameCase {
  const char* name;
  bool entry_ok;  // as an entry of a template
  bool image_ok;  // as the name of one image
};

constexpr NameCase kNameCases[] = {
    {"a.fits", true, true},
    {"sub/a.fits", true, true},
    {"sub//a.fits", false, true},  // IRAF's concatenation: "PANIC: Memory fwa has been corrupted"
    {"a.fits//", false, true},
    {"file:///data/a.fits", true, true},
    {"http://host/a.fits", true, true},
    {"https://host/a.fits", false, true},
    {"a.fits[*,1:50]", true, true},
    {"a.fits[1:9:2, 5]", true, true},
    {"a.fits[-*,*]", true, true},
    {"a.fits[*:2,*]", true, true},
    {"a.fits[1:3:0]", false, false},  // "Invalid image section", past the handler
    {"a.fits[0:9,*]", false, false},  // pixel 0
    {"a.fits[1 :2,*]", false, false}, // read as 5 columns
    {"a.fits[2]", true, true},
    {"a.fits[SCI]", true, true},
    {"a.fits[SCI,2]", true, true},
    {"a.fits[1][*,1:5]", true, true},
    {"a.fits[extname=SCI,extver=2]", true, true},
    {"a.fits[extver=a]", false, false},  // "FXF: number is not a decimal"
    {"a.fits[=:]", false, false},        // "FXF: syntax error in kernel section"
    {"a.fits[1-3]", true, false},
    {"a.fits[2-8x2,10]", true, false},
    {"a.fits[SCI,1-2]", true, false},
    {"a.fits[1-3x0]", false, false},  // "Bad index range list": a crash
    {"a.fits[1--3]", false, false},
    {"a.fits[SCI,x0]", false, false},  // "Bad extension version range list": a crash
    {"a.fits[1x0 ]", false, false},
    {"a.fits[-]", false, false},  // "unknown expression type", past the handler
    {"a.fits[]", false, false},
    {"a.fits[typ]", false, false},  // an abbreviation of the kernel's "type"
    {"a.fits[cac,1]", false, false},
    {"a.fits[S-1]", false, false},
    {"a.fits[(naxis>1)]", false, false},
    {"a.fits[1", false, false},
    {"a.fits[1]x", false, false},
    {"a]b.fits", false, false},
};

TEST(ImageSyntax, NamesInTheFormsIrafTakes) {
  for (const NameCase& c : kNameCases) {
    EXPECT_EQ(iraf::entry_fault(c.name).empty(), c.entry_ok) << c.name;
    EXPECT_EQ(iraf::image_name_fault(c.name).empty(), c.image_ok) << c.name;
  }
}

TEST(ImageSyntax, TheSelectionAndTheAxesOfItsSection) {
  struct Case {
    const char* name;
    const char* images;
    bool extensions;
    std::size_t axes;
  };
  const Case cases[] = {
      {"a.fits", "a.fits", false, 0},
      {"a.fits[*,1:5]", "a.fits", false, 2},
      {"mef.fits[1-3][*,*,*]", "mef.fits[1-3]", true, 3},
      {"mef.fits[*][SCI]", "mef.fits[SCI]", true, 1},
  };
  for (const Case& c : cases) {
    const iraf::Selection s = iraf::selection_of(c.name);
    EXPECT_EQ(s.images, c.images) << c.name;
    EXPECT_EQ(s.extensions, c.extensions) << c.name;
    EXPECT_EQ(s.section_axes, c.axes) << c.name;
  }
}

}  // namespace
