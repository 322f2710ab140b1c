// DOS names: the 8.3 form of a name, the bytes that no name holds, a path's
// drive, and the letters A to Z without regard to case. The file-name
// service, both machines on the host, the POSIX machine's command
// interpreter and tamrix-door all read names through this one unit.
// Freestanding: no heap, no library code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::dos_name {

inline constexpr std::size_t kNameLength = 8;
inline constexpr std::size_t kExtensionLength = 3;

constexpr char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when the letters A to Z count the same in either case; every other
// byte must be the same.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// A control character or one of " + , : ; < = > [ ] |.
bool is_forbidden(char c);

constexpr bool is_wildcard(char c) {
  return c == '*' || c == '?';
}

constexpr bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// One component in 8.3 form. An extension begun by a ninth character of the
// name holds that character and three more.
struct Form {
  std::array<char, kNameLength + 2 + kExtensionLength> bytes;
  std::uint8_t length;

  constexpr std::string_view text() const { return {bytes.data(), length}; }
};

enum class Cut : std::uint8_t { kName, kWildcard, kRefused };

// The file-name service's form of one component: letters a to z upper-cased,
// every other byte kept; an extension after a dot keeps three characters; a
// ninth character before any dot begins the extension. kRefused for a
// forbidden character, a separator, a leading dot or a second dot; kWildcard
// when the form holds a star or a question mark.
Cut cut(std::string_view component, Form& form);

// The 8.3 form under which DOS sees a host name: the service's form of it,
// as DOS reads it (an extension of three characters at most, no dot without
// one). False for a name that the service refuses or that holds a wildcard.
bool short_name(std::string_view host_name, Form& form);

// Whether a host name is a DOS name of its own: its 8.3 form is the name,
// but for case.
bool is_short_name(std::string_view host_name);

// A path's drive ("C:"), where it names one, taken off the path; false when
// it names a drive other than the machine's one.
bool take_drive(std::string_view& path, char drive_letter);

// A path component as DOS reads it: letters upper-cased, the name cut at its
// first dot or after eight characters, the extension at a further dot or
// after three, blanks at the end of either dropped (DOS's padding).
Form dos_form(std::string_view component);

}  // namespace platform::dos_name
