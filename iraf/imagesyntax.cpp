#include "iraf/imagesyntax.h"

#include <algorithm>
#include <cctype>

#include "iraf/xstring.h"

namespace iraf {
namespace {

// The URL schemes IRAF's expansion reads, whose own "//" is no concatenation.
constexpr std::string_view kSchemes[] = {"file://", "http://"};

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool is_number(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

bool is_nonzero(std::string_view s) { return is_number(s) && s.find_first_not_of('0') != std::string_view::npos; }

// The parts of `s` between the separators `sep`, empty ones kept.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The FITS kernel's settings, which it reads in an extension's place by any
// abbreviation of three letters or more ("[typ]", "[cac,1]"), failing past
// the task's error handler where it expects a value.
constexpr std::string_view kKernelSettings[] = {
    "append", "noappend", "inherit", "noinherit", "overwrite", "dupname", "expand",
    "cachesize", "padlines", "ehulines", "phulines", "type", "extname", "extver"};

bool is_setting_abbreviation(std::string_view s) {
  std::string lower(s);
  std::ranges::transform(lower, lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return lower.size() >= 3 &&
         std::ranges::any_of(kKernelSettings, [&](std::string_view k) { return k.starts_with(lower); });
}

// An extension name: a letter, then letters, digits, "_" or "." ("-" fails
// in the kernel), no abbreviation of a kernel setting.
bool is_name(std::string_view s) {
  const auto name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
  };
  return !s.empty() && std::isalpha(static_cast<unsigned char>(s[0])) && std::ranges::all_of(s, name_char) &&
         !is_setting_abbreviation(s);
}

// A section step: a whole number other than 0, negative too.
bool is_step(std::string_view s) { return is_nonzero(s.starts_with('-') ? s.substr(1) : s); }

// One axis of an image section: *, -* or n:m, each with an optional step
// (":s"), or a single pixel n; pixels count from 1. Blanks may stand around
// it, not inside ("[1 :2,*]" read as 5 columns).
bool is_axis(std::string_view axis) {
  const std::vector<std::string_view> parts = split(trimmed_blanks(axis), ':');
  if (parts[0] == "*" || parts[0] == "-*") return parts.size() == 1 || (parts.size() == 2 && is_step(parts[1]));
  if (!is_nonzero(parts[0])) return false;
  if (parts.size() == 1) return true;
  return is_nonzero(parts[1]) && (parts.size() == 2 || (parts.size() == 3 && is_step(parts[2])));
}

// A section has an axis with "*" or ":": numbers alone ("[5,7]") are extensions to IRAF.
bool is_section(std::string_view group) {
  return group.find_first_of("*:") != std::string_view::npos && std::ranges::all_of(split(group, ','), is_axis);
}

// One range of IRAF's range lists: n, -n, n-, n-m, each with an optional step xs of at least 1.
bool is_range(std::string_view item) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < item.size() && is_digit(item[i])) ++i;
    return item.substr(from, i - from);
  };
  if (i < item.size() && item[i] == '-') ++i;
  if (digits().empty()) return false;
  if (i < item.size() && item[i] == '-') {
    ++i;
    digits();
  }
  if (i < item.size() && item[i] == 'x') {
    ++i;
    if (!is_nonzero(digits())) return false;
  }
  return i == item.size();
}

// Extension numbers or versions: one number, or with `lists` a range list.
bool is_numbers(std::string_view s, bool lists) {
  return lists ? std::ranges::all_of(split(s, ','), is_range) : is_number(s);
}

// An extension number, or a name with an optional version.
bool is_extension(std::string_view group, bool lists) {
  if (is_numbers(group, lists)) return true;
  const auto comma = group.find(',');
  return is_name(group.substr(0, comma)) &&
         (comma == std::string_view::npos || is_numbers(group.substr(comma + 1), lists));
}

// The FITS kernel's extname= and extver= settings.
bool is_kernel_setting(std::string_view item) {
  constexpr std::string_view kName = "extname=", kVersion = "extver=";
  if (item.starts_with(kName)) return is_name(item.substr(kName.size()));
  return item.starts_with(kVersion) && is_number(item.substr(kVersion.size()));
}

// Outside a section a blank makes a bracket an expression ("[1x0 ]" a syntax error).
bool is_group(std::string_view group, bool lists) {
  if (is_section(group)) return true;
  if (std::ranges::any_of(group, is_blank)) return false;
  return is_extension(group, lists) || std::ranges::all_of(split(group, ','), is_kernel_setting);
}

std::string brackets_fault(std::string_view name, bool lists) {
  std::size_t i = name.find('[');
  if (name.substr(0, i).find(']') != std::string_view::npos) return "a ] without its [";
  while (i < name.size()) {
    const std::size_t close = name.find(']', i);
    if (name[i] != '[' || close == std::string_view::npos) return "brackets must close and end the name";
    const std::string_view group = name.substr(i + 1, close - i - 1);
    if (!is_group(group, lists)) {
      return "IRAF cannot take the brackets [" + std::string(group) + "]: give an image section ([*,1:50]), " +
             (lists ? "extensions ([2], [1-3], [SCI], [SCI,1-2])" : "an extension ([2], [SCI], [SCI,2])") +
             " or extname= and extver= settings";
    }
    i = close + 1;
  }
  return {};
}

}  // namespace

std::vector<std::string_view> entries_of(std::string_view templ) {
  std::vector<std::string_view> entries;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= templ.size(); ++i) {
    const char c = i < templ.size() ? templ[i] : ',';
    if (c == '\\' && i + 1 < templ.size()) {
      ++i;
      continue;
    }
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c != ',' || depth > 0) continue;
    const std::string_view entry = trimmed(templ.substr(start, i - start));
    if (!entry.empty()) entries.push_back(entry);
    start = i + 1;
  }
  return entries;
}

std::string image_name_fault(std::string_view name) { return brackets_fault(name, false); }

Selection selection_of(std::string_view name) {
  const std::size_t first = std::min(name.find('['), name.size());
  Selection selection{std::string(name.substr(0, first))};
  for (std::size_t i = first; i < name.size();) {
    const std::size_t close = std::min(name.find(']', i), name.size() - 1);
    const std::string_view group = name.substr(i, close - i + 1);
    const std::string_view inside = group.substr(1, group.size() - 2);
    if (is_section(inside)) {
      selection.section_axes = split(inside, ',').size();
    } else {
      selection.images += group;
      selection.extensions = true;
    }
    i = close + 1;
  }
  return selection;
}

std::string entry_fault(std::string_view entry) {
  std::string_view path = entry;
  for (const std::string_view scheme : kSchemes) {
    if (path.starts_with(scheme)) path.remove_prefix(scheme.size());
  }
  if (path.find("//") != std::string_view::npos) {
    return "// is IRAF's image concatenation, which IRAF cannot expand: write one /";
  }
  return brackets_fault(entry, true);
}

}  // namespace iraf
