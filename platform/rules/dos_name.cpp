// DOS names: 8.3 forms, forbidden bytes, letters without regard to case.
#include "platform/rules/dos_name.h"

namespace platform::dos_name {
namespace {

// Turns host names and path components into 8.3 forms held in a fixed buffer. cut() is the strict
// reading, which can refuse a name; short_name() trims its result, and is_short_name() compares
// that with the original. dos_form() is a separate, lenient reading that refuses nothing and
// shortens instead.
constexpr char kForbidden[] = {'"', '+', ',', ':', ';', '<', '=', '>', '[', ']', '|'};

// Callers keep within the 13 bytes: at most eight name characters, a dot, the ninth character and
// three more.
void append(Form& form, char c) {
  form.bytes[form.length++] = c;
}

// The part of a component up to a dot or the given length, without the
// blanks at its end.
std::string_view part_of(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size() && end < limit && text[end] != '.') ++end;
  while (end > 0 && text[end - 1] == ' ') --end;
  return {text.data(), end};
}

void append_upper(Form& form, std::string_view text) {
  for (const char c : text) append(form, upper(c));
}

// Where the extension's dot stands in a form, or the form's length.
std::size_t dot_of(const Form& form) {
  std::size_t at = 0;
  while (at < form.length && form.bytes[at] != '.') ++at;
  return at;
}

}  // namespace

bool is_forbidden(char c) {
  if (static_cast<unsigned char>(c) < 32) return true;
  for (const char forbidden : kForbidden) {
    if (c == forbidden) return true;
  }
  return false;
}

Cut cut(std::string_view component, Form& form) {
  form.length = 0;
  if (!component.empty() && component[0] == '.') return Cut::kRefused;
  std::size_t name_characters = 0;
  std::size_t extension_room = 0;
  bool in_extension = false;
  bool wildcard = false;
  for (const char c : component) {
    if (is_forbidden(c) || is_separator(c)) return Cut::kRefused;
    if (c == '.') {
      if (in_extension) return Cut::kRefused;
      append(form, '.');
      in_extension = true;
      extension_room = kExtensionLength;
      continue;
    }
    wildcard = wildcard || is_wildcard(c);
    if (in_extension) {
      // Surplus characters are dropped only after the test above, so a forbidden byte past the
      // third still refuses the name.
      if (extension_room == 0) continue;
      --extension_room;
    } else if (name_characters == kNameLength) {
      // The ninth character begins the extension and stays in it.
      append(form, '.');
      // The ninth character does not use up extension_room: ABCDEFGHIJKLM becomes ABCDEFGH.IJKL.
      in_extension = true;
      extension_room = kExtensionLength;
    } else {
      ++name_characters;
    }
    append(form, upper(c));
  }
  return wildcard ? Cut::kWildcard : Cut::kName;
}

bool short_name(std::string_view host_name, Form& form) {
  if (host_name.empty() || cut(host_name, form) != Cut::kName) return false;
  const std::size_t dot = dot_of(form);
  // Only an extension begun by a ninth character can be too long: ABCDEFGH.IJKL becomes
  // ABCDEFGH.IJK.
  if (form.length > dot + 1 + kExtensionLength) {
    form.length = static_cast<std::uint8_t>(dot + 1 + kExtensionLength);
  }
  // "ABC." has length 4 and its dot at 3, so the length becomes 3. Without a dot, dot equals the
  // length and nothing changes.
  if (form.length == dot + 1) form.length = static_cast<std::uint8_t>(dot);
  return true;
}

bool is_short_name(std::string_view host_name) {
  Form form{};
  return short_name(host_name, form) && equal_ignoring_case(form.text(), host_name);
}

Form dos_form(std::string_view component) {
  Form form{};
  form.length = 0;
  // Unlike in cut(), a ninth character is lost here: ABCDEFGHIJ.TXT gives ABCDEFGH.TXT.
  const std::string_view name = part_of(component, kNameLength);
  append_upper(form, name);
  std::size_t dot = 0;
  while (dot < component.size() && component[dot] != '.') ++dot;
  if (dot == component.size()) return form;
  component.remove_prefix(dot + 1);
  const std::string_view extension = part_of(component, kExtensionLength);
  if (extension.empty()) return form;
  append(form, '.');
  append_upper(form, extension);
  return form;
}

bool take_drive(std::string_view& path, char drive_letter) {
  if (path.size() < 2 || path[1] != ':') return true;
  if (upper(path[0]) != drive_letter) return false;
  path.remove_prefix(2);
  return true;
}

}  // namespace platform::dos_name
