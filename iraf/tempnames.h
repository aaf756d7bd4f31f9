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
// iraf::begin_output (iraf/pending.h) does both steps for one new output.
#pragma once

#include <string>
#include <string_view>

namespace iraf {

// The temporary name of this process for the output image `final_name`;
// `tag` ("m1", "r2", ...; no dot) tells the outputs of one call apart.
std::string temp_image_name(std::string_view final_name, std::string_view tag);
// The temporary name of this process for the output text file `final_name`
// (a log, a histogram, a table); `tag` ("log", ...; no dot) as above.
std::string temp_file_name(std::string_view final_name, std::string_view tag);

// Removes the stale temporaries in `directory` (an IRAF directory such as
// "sub/" or "home$", "" for the working directory), as far as they can be.
void remove_stale_temps(std::string_view directory);

}  // namespace iraf
