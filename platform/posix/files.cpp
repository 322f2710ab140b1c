// DOS file calls over host descriptors.
#include "platform/machine.h"
#include "platform/posix/internal.h"
#include "platform/posix/machine_state.h"

namespace platform::posix {

void boot_files(const MachineSetup&) {}
HostPath resolve_dos_path(const char*) { return {"", kDosFileNotFound}; }
const std::string& captured_output() {
  static const std::string none;
  return none;
}
void inject_critical_error(const CriticalError&) {}
std::uint32_t call_count(std::uint8_t) { return 0; }
const std::vector<std::uint16_t>& write_sizes() {
  static const std::vector<std::uint16_t> none;
  return none;
}
const std::vector<std::uint16_t>& read_sizes() {
  static const std::vector<std::uint16_t> none;
  return none;
}
void limit_next_write(std::uint16_t) {}

}  // namespace platform::posix

namespace platform {

std::uint8_t current_drive() { return 2; }
DosResult current_directory(std::uint8_t, char* directory) {
  directory[0] = '\0';
  return {0, 0};
}
DosResult create_file(const char*, std::uint16_t) { return {0, kDosAccessDenied}; }
DosResult open_file(const char*, std::uint8_t) { return {0, kDosFileNotFound}; }
DosResult close_handle(std::uint16_t) { return {0, 0}; }
DosResult read_handle(std::uint16_t, void*, std::uint16_t) { return {0, 0}; }
DosResult write_handle(std::uint16_t, const void*, std::uint16_t count) { return {count, 0}; }
SeekResult move_file_pointer(std::uint16_t, std::uint8_t, std::int32_t) { return {0, 0}; }
DosResult device_information(std::uint16_t) { return {0, 0}; }
DosResult set_device_information(std::uint16_t, std::uint16_t) { return {0, 0}; }
ExtendedError extended_error() { return {0, 0, 0, 0}; }

}  // namespace platform
