// Outputs written under a temporary name and renamed into place once they
// are complete on the disk, so that a final name always means a finished
// output (the skip rule of a rerun trusts it). A call's outputs go into
// place together or not at all (commit_outputs), holding the lock of their
// directories (iraf/dirlock.h). A temporary that is never renamed is
// removed by whatever ends the task: the destructor, or IRAF's error recovery
// after an interrupt or SIGTERM, which runs no destructor: a pending image is
// also listed for an onerror procedure of the running task, and a text file
// still open is deleted by IRAF itself, as every new file an aborted task
// leaves open. SIGKILL leaves the temporaries, for the task's next run to
// remove.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "iraf/error.h"
#include "iraf/outputnames.h"

namespace iraf {

class PendingOutput {
 public:
  // kImageUpdate: the temporary is a complete, updated copy of an existing
  // image's one host file (iraf/inplace.h), and `final_name` is that host
  // file, which the copy replaces in one step.
  enum class Kind { kImage, kTextFile, kImageUpdate };
  // Whether the output may replace an existing file of its final name: as
  // "clobber" or "imclobber" say, or never (an updated copy always does).
  enum class Replace { kAsClobberSays, kNever };

  // Lists `temp`; create the temporary after this, so that it is never
  // unlisted. The name comes from iraf/tempnames.h. A temporary that is not
  // committed is removed when the PendingOutput goes. `pixels`: the host
  // pixel file of a temporary image in two files (.imh), which the clean-up
  // after an interrupt removes with its header; IRAF itself deletes both
  // files of such a new image while it is mapped, so it is listed as it is
  // unmapped, with interrupts off (iraf/inplace.cpp).
  PendingOutput(Kind kind, std::string temp, std::string final_name, std::string_view pixels = {},
                Replace replace = Replace::kAsClobberSays);
  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  PendingOutput& operator=(PendingOutput&&) = delete;
  ~PendingOutput();

  Kind kind() const { return kind_; }
  Replace replace() const { return replace_; }
  const std::string& temp() const { return temp_; }
  const std::string& final_name() const { return final_; }
  // Committed, or removed by a commit that failed.
  bool settled() const { return settled_; }

  // commit_outputs of this output alone.
  void commit();

 private:
  friend void commit_outputs(std::span<PendingOutput* const> outputs);
  [[noreturn]] static void refuse_commit(std::span<PendingOutput* const> outputs, const PendingOutput& at_fault,
                                         const Error& why);
  void settle();
  void discard() noexcept;

  Kind kind_;
  std::string temp_, final_;
  Replace replace_;
  bool settled_ = false;  // committed, or left to another owner
  int slot_ = -1;         // an image's entry in the onerror list
};

// Renames the finished temporaries of a call into place, in their order
// (the fit's first model image last: a rerun skips the galaxy once that name
// exists), while holding the lock of every directory they go to. An existing
// image of a final name is replaced only when "imclobber" is yes, a file only
// when "clobber" is; an updated copy always replaces its image. Every final
// name is checked once more before the first rename: an output that another
// call put in place meanwhile, and that the call may not replace, fails the
// commit before anything moves. A rename that fails puts back what the
// earlier ones moved. A failed commit removes every temporary of the set,
// and its error names the output at fault and says so.
void commit_outputs(std::span<PendingOutput* const> outputs);

// Whether the file of `name` is the temporary of a PendingOutput of the
// running task (of an image named without its extension too): no stale
// temporary (iraf/tempnames.h), though the task's process made it.
bool is_pending(std::string_view name);

// A new output `final_name` of the running task, once its name has passed
// check_output_names (iraf/outputnames.h): removes the stale temporaries of
// its directory, sparing the call's `inputs`, and lists its temporary, named
// by temp_image_name (kImage) or temp_file_name (kTextFile) with `tag`
// (iraf/tempnames.h). Create the output under temp(), close it, then commit():
//   iraf::PendingOutput out = iraf::begin_output(Kind::kImage, name, tempnames::kOutput, inputs);
//   iraf::Image image = iraf::Image::new_copy(out.temp(), in, nx, ny);
//   ... image.close(); out.commit();
PendingOutput begin_output(PendingOutput::Kind kind, std::string_view final_name, std::string_view tag,
                           std::span<const InputFiles> inputs,
                           PendingOutput::Replace replace = PendingOutput::Replace::kAsClobberSays);

// A file under its own name that the running task, or a program it runs,
// makes and uses for a while (zaradeva's galaxy image and catalogue of a
// trial), and that must not outlast that use: a next run would take it for
// its own or refuse to start. Listed like a temporary that is never
// committed: whatever is left of it is removed when the Scratch goes, on an
// error too, and an image also by the onerror procedure after an interrupt.
// List it before it is made.
class Scratch {
 public:
  Scratch(PendingOutput::Kind kind, const std::string& name)
      : pending_(kind, name, name) {}

 private:
  PendingOutput pending_;
};

}  // namespace iraf
