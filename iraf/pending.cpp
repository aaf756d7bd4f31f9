#include "iraf/pending.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <ranges>
#include <utility>

#include "iraf/dirlock.h"
#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/image.h"
#include "iraf/interrupts.h"
#include "iraf/ondisk.h"
#include "iraf/placement.h"
#include "iraf/tempnames.h"
#include "iraf/vos.h"

namespace iraf {
namespace {

// The temporaries of the running task. An interrupt may land anywhere, so an
// entry is marked used only once its names are whole, and the names live in
// static storage rather than on the heap.
struct Slot {
  bool used = false;
  bool image = false;
  bool has_extension = false;    // an image name with its extension
  std::array<char, 1024> name{};  // as the task named it
  std::array<char, 1024> file{};  // the host file, without the extension IRAF adds
  std::array<char, 1024> pixels{};  // the host pixel file of an image in two files, or ""
};
std::array<Slot, 16> slots;

void remove_temporary(PendingOutput::Kind kind, const std::string& name) {
  if (kind != PendingOutput::Kind::kTextFile) {
    if (image_exists(name)) discard_image(name);
  } else if (file_exists(name)) {
    delete_file(name);
  }
}

// Removes the link "..<name>" by which IRAF marks the header file `file` of
// an image in two files protected (its fprotect).
void unlink_protection(const char* file) {
  std::array<char, 1100> path{};
  const char* slash = std::strrchr(file, '/');
  const std::size_t directory = slash == nullptr ? 0 : static_cast<std::size_t>(slash - file) + 1;
  const std::size_t length = std::strlen(file);
  if (length + 3 > path.size()) return;
  std::memcpy(path.data(), file, directory);
  std::memcpy(path.data() + directory, "..", 2);
  std::memcpy(path.data() + directory + 2, file + directory, length - directory + 1);
  ::unlink(path.data());
}

// Removes the host file of an image temporary with nothing but unlink(2):
// the file itself or, named without an extension, the file of any image
// kind IRAF may have made of it. A two-file image (.imh) listed with its
// pixel file goes whole; one listed without it keeps its pixel file, in
// "imdir": unused, never taken for an image.
void unlink_image(const Slot& slot) {
  if (slot.pixels[0] != '\0') {
    ::unlink(slot.pixels.data());
    unlink_protection(slot.file.data());
  }
  if (slot.has_extension) {
    ::unlink(slot.file.data());
    return;
  }
  std::array<char, 1100> path{};
  const std::size_t base = std::strlen(slot.file.data());
  for (const std::string& extension : image_extensions()) {
    if (base + 1 + extension.size() >= path.size()) continue;
    std::memcpy(path.data(), slot.file.data(), base);
    path[base] = '.';
    std::memcpy(path.data() + base + 1, extension.c_str(), extension.size() + 1);
    ::unlink(path.data());
  }
}

// The onerror procedure: IRAF calls it when a task ends, with the task's
// status. After a normal end or an error the destructors have settled every
// entry; after an interrupt, the images left are removed here, and every
// entry goes. An interrupt is a longjmp out of IRAF's signal handler, which
// may leave a lock of the C library held (the resolver's, the time zone's,
// taken inside IRAF's file opens): any IRAF call here could wait for it
// forever, as an image delete did in about 1 of 30 interrupts. So the files
// go by unlink(2) alone. It runs before IRAF closes the task's files, so it
// leaves text files alone: IRAF deletes them and would fail to find one gone.
long remove_pending(long* /*status*/) {
  for (Slot& slot : slots) {
    if (!slot.used) continue;
    slot.used = false;
    if (slot.image) unlink_image(slot);
  }
  return 0;
}

int list_temporary(const std::string& name, bool image, std::string_view pixels) {
  const bool has_extension = is_image_extension(extension_of(name));
  const std::string file = os_path(name);
  if (image && !has_extension) image_extensions();  // listed now, not after an interrupt
  for (std::size_t s = 0; s < slots.size(); ++s) {
    Slot& slot = slots[s];
    if (slot.used) continue;
    if (name.size() >= slot.name.size() || file.size() >= slot.file.size() || pixels.size() >= slot.pixels.size()) {
      break;
    }
    std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
    std::memcpy(slot.file.data(), file.c_str(), file.size() + 1);
    pixels.copy(slot.pixels.data(), pixels.size());
    slot.pixels[pixels.size()] = '\0';
    slot.image = image;
    slot.has_extension = has_extension;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used = true;
    // IRAF keeps a procedure posted twice once, and forgets it when the task ends.
    checked([] { onerrr_(reinterpret_cast<long*>(&remove_pending)); });
    return static_cast<int>(s);
  }
  throw Error(kTaskError, "Too many temporary outputs: " + name);
}

// The directory a final name goes to (an updated copy's is a host file).
std::string_view final_directory(const PendingOutput& output) { return directory_of(output.final_name()); }

}  // namespace

bool is_pending(std::string_view name) {
  // File names alone: a directory may be named in more than one way ("",
  // "./"), and the tag of a temporary tells it apart in any directory.
  const std::string_view file = name.substr(directory_of(name).size());
  for (const Slot& slot : slots) {
    if (!slot.used) continue;
    std::string_view listed(slot.name.data());
    listed.remove_prefix(directory_of(listed).size());
    if (file == listed || (file.starts_with(listed) && file[listed.size()] == '.')) return true;
  }
  return false;
}

PendingOutput::PendingOutput(Kind kind, std::string temp, std::string final_name, std::string_view pixels,
                             Replace replace)
    : kind_(kind), temp_(std::move(temp)), final_(std::move(final_name)), replace_(replace) {
  slot_ = list_temporary(temp_, kind_ != Kind::kTextFile, pixels);
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : kind_(other.kind_),
      temp_(std::move(other.temp_)),
      final_(std::move(other.final_)),
      replace_(other.replace_),
      settled_(std::exchange(other.settled_, true)),
      slot_(other.slot_) {}

PendingOutput::~PendingOutput() { discard(); }

void PendingOutput::discard() noexcept {
  if (settled_) return;
  settle();
  try {
    remove_temporary(kind_, temp_);
  } catch (const Error&) {
    // Already failing: the first error is the one the user sees.
  }
}

void PendingOutput::commit() {
  PendingOutput* const self = this;
  commit_outputs({&self, 1});
}

void PendingOutput::settle() {
  settled_ = true;
  if (slot_ >= 0) slots[static_cast<std::size_t>(slot_)].used = false;
}

// The error of a failed commit, once every temporary of the set is gone.
[[noreturn]] void PendingOutput::refuse_commit(std::span<PendingOutput* const> outputs,
                                               const PendingOutput& at_fault, const Error& why) {
  const std::string what = "Cannot put " + at_fault.final_name() + " in place: " + why.what() +
                           (outputs.size() > 1 ? ": none of this call's outputs is kept" : "");
  for (PendingOutput* output : outputs) output->discard();
  throw Error(why.code(), what);
}

void commit_outputs(std::span<PendingOutput* const> outputs) {
  std::vector<std::string_view> directories;
  for (const PendingOutput* output : outputs) directories.push_back(final_directory(*output));
  const DirectoryLock lock(directories);
  for (const PendingOutput* output : outputs) {
    try {
      check_takeable(*output);
    } catch (const Error& e) {
      PendingOutput::refuse_commit(outputs, *output, e);
    }
  }
  std::vector<Placement> placed;
  {
    const InterruptsOff off;
    for (const PendingOutput* output : outputs) {
      try {
        placed.push_back(place(*output));
      } catch (const Error& e) {
        for (const Placement& p : std::views::reverse(placed)) undo(p);
        PendingOutput::refuse_commit(outputs, *output, e);
      }
    }
    for (const Placement& p : placed) drop_backup(p);
    for (PendingOutput* output : outputs) output->settle();
  }
  for (std::string_view directory : directories) sync_directory(directory);
}

PendingOutput begin_output(PendingOutput::Kind kind, std::string_view final_name, std::string_view tag,
                           std::span<const InputFiles> inputs, PendingOutput::Replace replace) {
  remove_stale_temps(directory_of(final_name), inputs);
  std::string temp = kind == PendingOutput::Kind::kTextFile ? temp_file_name(final_name, tag)
                                                            : temp_image_name(final_name, tag);
  return PendingOutput(kind, std::move(temp), std::string(final_name), {}, replace);
}

}  // namespace iraf
