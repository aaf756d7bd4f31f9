// Outputs written under a temporary name and renamed into place once they
// are complete, so that a final name always means a finished output (the
// skip rule of a rerun trusts it). A temporary that is never renamed is
// removed by whatever ends the task: the destructor, or IRAF's error recovery
// after an interrupt or SIGTERM, which runs no destructor: a pending image is
// also listed for an onerror procedure of the running task, and a text file
// still open is deleted by IRAF itself, as every new file an aborted task
// leaves open. SIGKILL leaves the temporaries, for the task's next run to
// remove.
#pragma once

#include <string>
#include <string_view>

namespace iraf {

class PendingOutput {
 public:
  // kImageUpdate: the temporary is a complete, updated copy of an existing
  // image's one host file (iraf/inplace.h), and `final_name` is that host
  // file, which the copy replaces in one step.
  enum class Kind { kImage, kTextFile, kImageUpdate };
  // What becomes of a temporary that is not committed when the task ends
  // with an error: removed, or renamed into place as it stands (a log that
  // shows how far the task got). After an interrupt it is always removed.
  enum class OnError { kRemove, kKeep };

  // Lists `temp`; create the temporary after this, so that it is never
  // unlisted. The name comes from iraf/tempnames.h. `pixels`: the host pixel
  // file of a temporary image in two files (.imh), which the clean-up after
  // an interrupt removes with its header; IRAF itself deletes both files of
  // such a new image while it is mapped, so it is listed as it is unmapped,
  // with interrupts off (iraf/inplace.cpp).
  PendingOutput(Kind kind, std::string temp, std::string final_name, OnError on_error,
                std::string_view pixels = {});
  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  PendingOutput& operator=(PendingOutput&&) = delete;
  ~PendingOutput();

  const std::string& temp() const { return temp_; }
  const std::string& final_name() const { return final_; }

  // Renames the finished temporary into place. An existing image of the final
  // name is replaced only when "imclobber" is yes, a file only when "clobber"
  // is; an updated copy always replaces its image. Fails with IRAF's error.
  void commit();

 private:
  void move_into_place();
  void settle();

  Kind kind_;
  std::string temp_, final_;
  OnError on_error_;
  bool settled_ = false;  // committed, or left to another owner
  int slot_ = -1;         // an image's entry in the onerror list
};

// Whether the file of `name` is the temporary of a PendingOutput of the
// running task (of an image named without its extension too): no stale
// temporary (iraf/tempnames.h), though the task's process made it.
bool is_pending(std::string_view name);

// A new output `final_name` of the running task, once its name has passed
// check_output_names (iraf/outputnames.h): removes the stale temporaries of
// its directory and lists its temporary, named by temp_image_name (kImage)
// or temp_file_name (kTextFile) with `tag` (iraf/tempnames.h). Create the
// output under temp(), close it, then commit():
//   iraf::PendingOutput out = iraf::begin_output(Kind::kImage, name, "o");
//   iraf::Image image = iraf::Image::new_copy(out.temp(), in, nx, ny);
//   ... image.close(); out.commit();
PendingOutput begin_output(PendingOutput::Kind kind, std::string_view final_name, std::string_view tag,
                           PendingOutput::OnError on_error = PendingOutput::OnError::kRemove);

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
      : pending_(kind, name, name, PendingOutput::OnError::kRemove) {}

 private:
  PendingOutput pending_;
};

}  // namespace iraf
