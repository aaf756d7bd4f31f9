// The names one call reads and writes, checked before anything is created:
// each output has a name of its own, no output names an input of the call,
// and none replaces an existing image or file unless "imclobber" (images) or
// "clobber" (text files) allow it. The inputs are safe whatever those say.
//
// Names are compared as the files they resolve to. A name lands in its
// directory (symbolic links resolved) under its root, the file name without
// an image extension: IRAF finds an image by its root ("o1" is o1.fits or
// o1.imh, and both at once make "o1" ambiguous), so two names of one root in
// one directory are one name here, whatever their extensions. Two names of
// one existing file (a link) are one name too.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "iraf/image.h"

namespace iraf {

struct InputFiles {
  std::string param;               // the CL parameter that names the input
  std::string name;                // as its list or parameter gave it
  std::vector<std::string> files;  // the files IRAF reads it from
};

struct OutputName {
  std::string param;
  std::string name;
  bool image = true;  // an image, or a text file (a log, a histogram)
};

// An input image of the call, and an input text file, under the parameter
// that names them.
InputFiles image_input(std::string param, const Image& image);
InputFiles file_input(std::string param, std::string name);

// Refuses the call with one IRAF error naming the first clash found, before
// anything is created:
//   check_output_names({image_input("in_image", in)}, {{"dqfc_image", out_name}});
// It makes both checks below.
void check_output_names(std::span<const InputFiles> inputs, std::span<const OutputName> outputs);

// The names alone: each output a name of its own, in a directory that takes
// it, naming no input and nothing that is not a writable file (a directory,
// a device), whatever "clobber" and "imclobber" say.
void check_output_places(std::span<const InputFiles> inputs, std::span<const OutputName> outputs);
// The outputs that exist: each replaced only if "imclobber" (images) or
// "clobber" (text files) allow it. A task with a skip rule (the fit) makes
// this check after the rule, so that a rerun skips a finished output.
void check_existing_outputs(std::span<const OutputName> outputs);

// Whether the host file `path` is a file of `inputs`, under any of its names.
bool is_input_file(const std::string& path, std::span<const InputFiles> inputs);

// What stands under an output's final name now: nothing, a file the call
// may replace (if "clobber" or "imclobber" let it), a file it may not
// replace (not writable), or something that is no file (a directory).
struct Occupant {
  enum class Kind { kNothing, kFile, kReadOnly, kNotAFile } kind = Kind::kNothing;
  std::string path;   // the host file found
  std::string shown;  // that file as the name gives it: "o1.fits" for "o1"
};
Occupant occupant(std::string_view name, bool image);
// "a directory", or "not a regular file", for an occupant of kind kNotAFile.
std::string not_a_file(const std::string& path);
// Whether "imclobber" (an image) or "clobber" (a text file) lets a call replace an output.
bool may_replace(bool image);

}  // namespace iraf
