// The disk in memory and its DOS paths (files.cpp): what the other units of
// the machine in memory read of the disk, and the handles booted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/memory_machine.h"

namespace platform::memory {

// An entry of the disk: a file's bytes, or a directory.
struct DiskEntry {
  std::vector<std::uint8_t> bytes;
  std::uint8_t attributes;
};

// Drive C: is the only drive of this machine.
inline constexpr char kDriveLetter = 'C';

void boot_files(const MachineSetup& setup);
// A DOS path as the disk's key: drive and current directory applied,
// components in DOS's form. Error 3 for a missing directory on the way or
// another drive; the last component need not exist.
struct DiskPath {
  std::string key;
  std::uint16_t error;
};
DiskPath resolve(const char* dos_path);
// A key from the root, for the test's own paths.
std::string key_of(std::string_view path);
// The directory part of a key, and its last component.
std::string parent_of(const std::string& key);
std::string name_of(const std::string& key);
// Whether an entry exists and is a directory (the root is one).
bool is_directory(const std::string& key);
bool is_file(const std::string& key);
// The entry under a key, or null.
std::shared_ptr<DiskEntry> entry_at(const std::string& key);

}  // namespace platform::memory
