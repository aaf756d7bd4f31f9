// Updates of an existing image that land whole or not at all. IRAF writes an
// image mapped for reading and writing in place, pixels first and header at
// the unmap: an interrupt, SIGTERM or SIGKILL in between leaves it half
// stamped, with a header that belongs to neither state. So the update is
// made on a copy: the image's file is copied beside it under this process's
// temporary name (iraf/tempnames.h), the copy is mapped for reading and
// writing and changed as the image itself would be (pixels, keywords, the
// same extension or section of it), and once IRAF has written it out the
// copy is renamed over the image's file in one step (rename(2)). Until that
// step the image is exactly as it was; after it, fully updated. A copy left
// behind goes as any temporary: at the end of a failing call, in the
// onerror procedure after an interrupt or SIGTERM, or at the next call
// writing into that directory after SIGKILL. Before it replaces the image,
// the copy is checked on the disk as every output is (iraf/ondisk.h).
//
// Two updates of one image must not both start from the image as it was,
// or the first one's change is lost: a task takes an UpdateLock before it
// reads the image and holds it until the update has landed.
//
//   iraf::UpdateLock lock(seg_name);          // before the image is read
//   ... read and check; refusals come before the update
//   iraf::ImageUpdate update(seg_name, inputs);
//   std::ranges::copy(stamped, update.image().write_buffer().begin());
//   update.commit();
//
// An image kept in one host file, as a FITS image is (an extension of a
// multi-extension file included), is copied file for file. An image whose
// header and pixels are two files (.imh, a 2-D frame) is copied by IRAF as a
// new image of its own (header, pixel type and pixels, as imcopy does), its
// pixel file where "imdir" puts a new image's. Once written, that pixel file
// takes a name of the image's own in its directory, as IRAF names one:
// <root>.pix, or <root>aa.pix, <root>ab.pix ... while that is taken (an
// image updated again alternates between two names), never a temporary's,
// which any clean-up of temporaries may delete. The copy's header then
// replaces the image's, and the image's old pixel file is removed. These
// last steps run with interrupts and SIGTERM ignored, as IRAF renames an
// image; SIGKILL among them leaves the image as it was or updated, and may
// leave one pixel file that no header names: the new one, the copy's under
// its temporary name, or the old one (`hselect *.imh "$I,i_pixfile" yes` shows
// the ones in use). The image's files must be writable, and its directory
// must take the copy. A symbolic link is followed: the file it names is
// replaced, and the link stays.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "iraf/dirlock.h"
#include "iraf/image.h"
#include "iraf/outputnames.h"
#include "iraf/pending.h"

namespace iraf {

// The lock of the directory that holds the file of `image` (symbolic links
// followed), where its update lands (iraf/dirlock.h). Read the image from a
// map made once the lock is held: one made before may show it as it was
// before another update landed.
class UpdateLock {
 public:
  explicit UpdateLock(const Image& image);

 private:
  DirectoryLock lock_;
};

class ImageUpdate {
 public:
  // Copies the file of the existing image `name` and maps the copy for
  // reading and writing. The stale temporaries of its directory go first,
  // sparing the call's `inputs`. Fails with an error naming the image.
  ImageUpdate(std::string_view name, std::span<const InputFiles> inputs);
  ImageUpdate(const ImageUpdate&) = delete;
  ImageUpdate& operator=(const ImageUpdate&) = delete;

  // The copy: change it as the image itself.
  Image& image() { return copy_; }

  // Unmaps the copy, so that IRAF writes it out, and puts it in place of the
  // image. Without a commit the image stays as it was.
  void commit();

 private:
  struct Plan {
    std::string image;       // the image's name, up to its brackets
    std::string suffix;      // its brackets: an extension, a section
    std::string file;        // the host file of the image (its header)
    std::string copy;        // the copy's name, beside that file
    std::string old_pixels;  // the host pixel file of a two-file image
  };
  static Plan plan(std::string_view name, std::span<const InputFiles> inputs);
  static PendingOutput make_copy(const Plan& p);
  explicit ImageUpdate(const Plan& p);

  PendingOutput pending_;  // declared first: the copy is unmapped before it goes
  Image copy_;
  std::string image_name_;
  std::string old_pixels_;
};

}  // namespace iraf
