/*
 * Answers one CL command line. dispatch turns the IRAF task name into a string, answers the
 * built-ins ("?", chdir/cd, set/reset) itself, and otherwise runs the first table entry whose name
 * matches. run_task runs it through capture and raises any failure again as an IRAF error. The
 * helpers bracket IRAF calls with xerpsh_ and xerpoi_, treating a nonzero xerpoi_ as a failed
 * call.
 */
#include "iraf/task.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "iraf/boundary.h"
#include "iraf/error.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

constexpr long kStdoutFd = 4;
constexpr long kEaWarn = 3;
constexpr long kEaFatal = 1;
constexpr long kLeftMargin = 5;
constexpr long kDefaultColumns = 80;

void run_task(void (*run)()) {
  if (auto failure = capture(run)) raise(failure->code, failure->message);
}

long terminal_columns() {
  auto name = to_xchar("ttyncols");
  xerpsh_();
  long columns = envgei_(name.data());
  // A failed lookup or a width no greater than the margin falls back to 80: a ttyncols of 4 yields
  // 80.
  return xerpoi_() || columns <= kLeftMargin ? kDefaultColumns : columns;
}

// "?": the task names in columns on the standard output.
void list_tasks(std::span<const Task> tasks) {
  std::vector<short> names;
  std::vector<long> offsets;
  long longest = 0;
  for (const Task& t : tasks) {
    // Offsets are one-based starts in the concatenated name buffer, taken before each name is
    // appended.
    offsets.push_back(static_cast<long>(names.size()) + 1);
    auto x = to_xchar(t.name);
    names.insert(names.end(), x.begin(), x.end());
    longest = std::max(longest, static_cast<long>(t.name.size()));
  }
  long fd = kStdoutFd, n = static_cast<long>(offsets.size());
  long first = kLeftMargin, last = terminal_columns(), ncol = 0;
  strtbl_(&fd, names.data(), offsets.data(), &n, &first, &last, &longest, &ncol);
  xffluh_(&fd);
}

bool try_chdir(short* dir) {
  xerpsh_();
  xfchdr_(dir);
  return xerpoi_() == 0;
}

// "chdir"/"cd": to the argument, or home$ (HOME$ when that fails).
void change_directory(short* args, bool interactive) {
  bool done;
  if (args[0] != 0) {
    done = try_chdir(args);
  } else {
    auto home = to_xchar("home$");
    auto host_home = to_xchar("HOME$");
    done = try_chdir(home.data()) || try_chdir(host_home.data());
  }
  // A failed change is warned about through erract_ only in an interactive session; otherwise it
  // passes silently.
  if (!done && interactive) {
    long action = kEaWarn;
    erract_(&action);
  }
}

[[noreturn]] void panic(std::string_view message) {
  long code = kEaFatal;
  auto text = to_xchar(message);
  syspac_(&code, text.data());
  // terminate keeps the function from returning should syspac_ come back.
  std::terminate();
}

// "set"/"reset": list the environment, or set a variable.
void set_environment(short* cmd, short* args, bool interactive) {
  long fd = kStdoutFd;
  if (args[0] == 0) {
    auto tab = to_xchar("\t");
    long show_redefs = 1;
    envlit_(&fd, tab.data(), &show_redefs);
    xffluh_(&fd);
    return;
  }
  xerpsh_();
  long parsed = envscn_(cmd);
  // An IRAF error or a nonpositive envscn_ result is a bad SET: fatal when not interactive,
  // otherwise a warning or a printed message.
  if (xerpoi_()) {
    if (!interactive) panic("invalid SET in IRAF Main");
    long action = kEaWarn;
    erract_(&action);
  } else if (parsed <= 0) {
    if (!interactive) panic("invalid SET in IRAF Main");
    auto fmt = to_xchar("invalid set statement: '%s'\n");
    eprinf_(fmt.data());
    pargsr_(cmd);
  }
}

}  // namespace

long dispatch(short* task, short* cmd, long* argoff, long* interact, std::span<const Task> tasks) {
  const std::string name = from_xchar(task);
  // argoff is one-based, hence the minus one.
  short* args = cmd + *argoff - 1;
  const bool interactive = *interact != 0;
  // Any name starting with '?' lists the tasks.
  if (!name.empty() && name[0] == '?') {
    list_tasks(tasks);
  } else if (name == "chdir" || name == "cd") {
    change_directory(args, interactive);
  } else if (name == "set" || name == "reset") {
    set_environment(cmd, args, interactive);
  } else {
    for (const Task& t : tasks) {
      if (name == t.name) {
        run_task(t.run);
        return 0;
      }
    }
    // Reached only when the name matches no built-in and no table entry.
    return -1;
  }
  return 0;
}

}  // namespace iraf
