// The byte functions that compiled code calls, for the program's own segment
// (DS = ES): string instructions, 16-bit counts.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* target, const void* source, std::size_t count) {
  void* out = target;
  auto bytes = static_cast<std::uint16_t>(count);
  asm volatile("rep movsb" : "+D"(target), "+S"(source), "+c"(bytes) : : "memory");
  return out;
}

void* memset(void* target, int value, std::size_t count) {
  void* out = target;
  auto bytes = static_cast<std::uint16_t>(count);
  asm volatile("rep stosb" : "+D"(target), "+c"(bytes) : "a"(value) : "memory");
  return out;
}

// Backwards when the target overlaps the end of the source.
void* memmove(void* target, const void* source, std::size_t count) {
  if (target <= source || static_cast<const char*>(source) + count <= target) {
    return memcpy(target, source, count);
  }
  void* last = static_cast<char*>(target) + count - 1;
  const void* last_source = static_cast<const char*>(source) + count - 1;
  auto bytes = static_cast<std::uint16_t>(count);
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(last), "+S"(last_source), "+c"(bytes) : : "memory");
  return target;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // extern "C"
