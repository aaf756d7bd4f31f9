/*
 * Checks values character by character against fixed sets before they enter CL command lines.
 */
#include "tasks/cmdsafe.h"

#include <algorithm>

namespace c2d {
namespace {

bool word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '/' || c == '+' || c == '-';
}

// Space through tilde, so tabs and newlines fail.
bool quotable_char(char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; }

}  // namespace

bool is_command_word(std::string_view s) {
  return !s.empty() && s.front() != '-' && std::all_of(s.begin(), s.end(), word_char);
}

// An empty string passes, since all_of holds over no characters.
bool is_quotable(std::string_view s) { return std::all_of(s.begin(), s.end(), quotable_char); }

}  // namespace c2d
