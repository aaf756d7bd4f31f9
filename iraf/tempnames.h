// Temporary names of a call's outputs. An output is written as
// "c2dtmp_<host>_<pid>_<tag>" in the directory of its final name (an image
// with the final name's image extension, so that IRAF makes the same kind of
// image and the rename into place stays in one directory; a text file with
// no extension at all) and takes its final name only when it is complete
// (iraf/pending.h). The host and the process make the name this process's
// own: no other process writes it, and the temporaries of a process that has
// ended (SIGKILL runs none of its clean-up) are stale; the next call that
// writes into the directory removes them. A running call's temporaries are
// never touched, on this host or on another sharing the directory.
//
// The sweep goes no further than the names the package makes: the prefix of
// this host, a process that has ended, one of the tags below (or a tag and
// "b", the backup of a replaced output while a commit runs), and no
// extension or an image extension. It never removes a file the sweeping
// call reads.
//
// iraf::begin_output (iraf/pending.h) does both steps for one new output.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "iraf/outputnames.h"

namespace iraf {

// The tags of the package's temporaries: the fit's log, model, residual and
// symmetrised images of band 1 and 2; an output image of a companion task, a
// histogram, a model image of gali; an image updated in place.
namespace tags {
inline constexpr std::string_view kLog = "log";
inline constexpr std::string_view kModel[] = {"m1", "m2"};
inline constexpr std::string_view kResidual[] = {"r1", "r2"};
inline constexpr std::string_view kSymmetrized[] = {"s1", "s2"};
inline constexpr std::string_view kOutput = "o";
inline constexpr std::string_view kHistogram = "h";
inline constexpr std::string_view kGalaxy = "g";
inline constexpr std::string_view kUpdate = "u";
}  // namespace tags

// The temporary name of this process for the output image `final_name`;
// `tag` (one of tags::) tells the outputs of one call apart.
std::string temp_image_name(std::string_view final_name, std::string_view tag);
// The temporary name of this process for the output text file `final_name`
// (a log, a histogram, a table); `tag` as above.
std::string temp_file_name(std::string_view final_name, std::string_view tag);

// Removes the stale temporaries in `directory` (an IRAF directory such as
// "sub/" or "home$", "" for the working directory), as far as they can be,
// sparing every file of `inputs`.
void remove_stale_temps(std::string_view directory, std::span<const InputFiles> inputs);

}  // namespace iraf
