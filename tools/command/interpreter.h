// The command interpreter's rules, whatever machine keeps the files: the
// command line read into words, DEL and REN with DOS's argument checks and
// messages. What a command does to the files is the machine's (FileOperations).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/command/dos_names.h"

namespace command {

// The words of a command line, as DOS's interpreter cuts it: at blanks, tabs,
// commas, semicolons and equals signs.
std::vector<std::string> words_of(std::string_view line);

std::string upper_case(std::string text);

// A DOS name split into its drive and directory ("C:\BBS\", "C:", "") and
// its last component.
struct DosName {
  std::string directory;
  std::string name;
};

DosName split(const std::string& dos_name);

// A file that a DOS name stands for: where the machine keeps it, and its name
// as a file control block holds it.
struct Match {
  std::string path;
  BlockName name;
};

// The files a DOS name stands for, and the directory that holds them.
// Refused: the machine reaches none of them (a name that several host files
// bear), and has told the sysop why.
struct Matches {
  std::string directory;
  std::vector<Match> files;
  bool refused = false;
};

// What DEL and REN do on one machine.
struct FileOperations {
  // The one file a DOS name resolves to, or with wildcards every file of its
  // directory that matches, in name order; none when nothing matches, and
  // refused when the name reaches no one file.
  Matches (*named)(const std::string& dos_name);
  // Removes a file; false when it stays (read-only, or the machine refused).
  bool (*remove)(const Match& file);
  // Gives a file another name in its directory; false when an entry of that
  // name is there or the machine refused.
  bool (*rename)(const std::string& directory, const Match& file, const std::string& new_name);
  // After DEL or REN changed a directory: the change made lasting.
  void (*commit)(const std::string& directory, std::string_view verb);
  // A message as DOS's command interpreter writes it: the text and CR LF.
  void (*say)(std::string_view message);
};

// Carries out one command (its words, the verb first): DEL and REN, any other
// verb "Bad command or file name"; no words, nothing.
void carry_out(const std::vector<std::string>& words, const FileOperations& files);

}  // namespace command
