// IRAF text files. A TextFile closes itself when it goes; a file it created
// stays, with every line flushed so far (a log shows how far a task got).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace iraf {

class TextFile {
 public:
  // Creates a new text file; fails if it exists (IRAF's clobber rule) or cannot be made.
  static TextFile create(std::string_view name);
  static TextFile open(std::string_view name);
  // Opens an existing text file to add lines at its end. IRAF deletes a file
  // it created in this task if the task ends with the file still open (an
  // error, an interrupt, the CL aborting the task): lines that must outlast
  // any end go to a file created, closed and opened again with append().
  static TextFile append(std::string_view name);

  TextFile(TextFile&& other) noexcept;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  TextFile& operator=(TextFile&&) = delete;
  ~TextFile();

  long fd() const { return fd_; }
  // Reads the next line into IRAF's scan buffer; false at the end of the file.
  bool scan();
  // The next field of the scanned line as IRAF's gargd converts it, or
  // nothing when the field is missing or is not a number.
  std::optional<double> next_double();
  // Whether the scanned line has another field; the CR of a CR LF line end is none.
  bool has_more();
  void close();

 private:
  explicit TextFile(long fd) : fd_(fd) {}
  void release() noexcept;

  long fd_ = 0;
};

}  // namespace iraf
