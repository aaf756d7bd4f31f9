// The forms of image names and of image-template entries that IRAF takes
// safely. Pure C++: the tasks read names before IRAF sees them, and the unit
// tests link no IRAF.
//
// Some malformed names make IRAF fail in a way no task can catch: its error
// handler is bypassed (a FITS kernel section "[extver=a]" or "[=:]", an
// image section "[1:3:0]", an expression "[-]", raised as IRAF errors that
// abort the task with IRAF's message alone), or IRAF goes on after its error
// and crashes (the template entries "sub//a.fits" and "mef.fits[1-3x0]":
// "PANIC: Memory fwa has been corrupted", which also hangs the CL). So a name
// passes only in the forms below, and any other is refused, naming the
// parameter, before IRAF sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace iraf {

// The entries of a template or of a line of a list file, split at its commas
// outside brackets (IRAF's "\," is no split), blanks around them removed,
// empty ones left out: "a, b[1,2],,c" gives "a", "b[1,2]", "c".
std::vector<std::string_view> entries_of(std::string_view templ);

// Why IRAF cannot map the image `name`, or "" when it can. A name is a file
// name followed by bracket groups, each one of
//   - an image section: "[*,1:50]", "[-*,*]", "[1:9:2,5]" (blanks allowed);
//   - an extension number or name and version: "[2]", "[SCI]", "[SCI,2]";
//   - FITS kernel settings: "[extname=SCI]", "[extname=SCI,extver=2]".
std::string image_name_fault(std::string_view name);

// Why IRAF's expansion cannot take the entry `entry` of a template (not a
// list file "@name"), or "" when it can: the forms of image_name_fault, where
// extension numbers and versions may be lists of numbers and ranges ("[1-3]",
// "[1,4]", "[SCI,1-2]", "[2-8x2]"), which IRAF expands, and no "//" (IRAF's
// image concatenation, which it does not support; a URL's "file://" or
// "http://" aside).
std::string entry_fault(std::string_view entry);

// What a name selects and the image section it takes of it:
// "mef.fits[1-3][*,1:5]" selects "mef.fits[1-3]", extensions, and takes a
// section of 2 axes. For a name that entry_fault or image_name_fault passes.
struct Selection {
  std::string images;             // the name without its sections
  bool extensions = false;        // whether it names extensions
  std::size_t section_axes = 0;   // the axes of its last section; 0 for none
};
Selection selection_of(std::string_view name);

}  // namespace iraf
