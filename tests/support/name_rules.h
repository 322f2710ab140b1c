// How a DOS name reaches a host entry, as one table of cases that the
// file-name service's tests, the machine's path tests and the command
// interpreter's tests all run: a file by its own name only, without regard to
// case, and never when several entries bear it (ambiguous: error 5 and a line
// naming each); a directory also by the 8.3 form of a longer name, unless two
// directories share it; a sysop's backups beside the database never taken
// for it.
//
// Every DOS name here is one that the file-name service leaves as it is but
// for case, and each case reads the same with the name upper-cased.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tamrix::test {

struct NameRule {
  std::string title;
  std::vector<std::string> files;                          // each holds its own path as its bytes
  std::vector<std::string> directories;                    // made before the files
  std::vector<std::pair<std::string, std::string>> links;  // name, target
  std::string dos_name;                                    // relative to the directory of the case
  std::string reaches;             // the host entry; with error 2 the path a new file would get
  std::uint16_t error;             // 0, or DOS error 2, 3 or 5
  std::vector<std::string> named;  // entries that the line for the sysop names
};

// The backups a sysop leaves beside tamrix.dat.
const std::vector<std::string>& backup_names();

const std::vector<NameRule>& name_rules();

// Empties the directory and makes the entries of the case in it.
void make_entries(const std::filesystem::path& directory, const NameRule& rule);

}  // namespace tamrix::test
