#include "tests/support/name_rules.h"

#include <fstream>

namespace tamrix::test {
namespace {

std::vector<NameRule> make_rules() {
  std::vector<NameRule> rules = {
      {"two spellings: neither, the exact one neither",
       {"DOOR.SYS", "door.sys"},
       {},
       {},
       "DOOR.SYS",
       "",
       5,
       {"DOOR.SYS", "door.sys"}},
      {"without regard to case", {"Door.Sys"}, {}, {}, "door.sys", "Door.Sys", 0, {}},
      {"an upper-case database alone", {"TAMRIX.DAT"}, {}, {}, "tamrix.dat", "TAMRIX.DAT", 0, {}},
      {"three spellings: none",
       {"tamrix.Dat", "Tamrix.dat", "TAMRIX.dAT"},
       {},
       {},
       "tamrix.dat",
       "",
       5,
       {"TAMRIX.dAT", "Tamrix.dat", "tamrix.Dat"}},
      {"a file and a directory of one name: neither",
       {"tamrix.tmp"},
       {"TAMRIX.TMP"},
       {},
       "tamrix.tmp",
       "",
       5,
       {"TAMRIX.TMP", "tamrix.tmp"}},
      {"blanks at the end are padding", {"Door.sy"}, {}, {}, "DOOR.SY ", "Door.sy", 0, {}},
      {"a missing file gets its name in lower case", {"Door.sys"}, {}, {}, "NEW ", "new", 2, {}},
      {"a file is not found by the 8.3 form of a longer name",
       {"readme.markdown"},
       {},
       {},
       "README.MAR",
       "readme.mar",
       2,
       {}},
      {"nor is a file on the way", {"longdirectory"}, {}, {}, "LONGDIRE.CTO\\DOOR.SYS", "", 3, {}},
      {"nor a link to a file",
       {"saved.dat"},
       {},
       {{"tamrix.data", "saved.dat"}},
       "tamrix.dat",
       "tamrix.dat",
       2,
       {}},
      {"a directory is found by the 8.3 form of a longer name",
       {"longdirectory/door.sys"},
       {"longdirectory"},
       {},
       "LONGDIRE.CTO\\DOOR.SYS",
       "longdirectory/door.sys",
       0,
       {}},
      {"so is a link to a directory",
       {"nodes/door.sys"},
       {"nodes"},
       {{"longdirlink", "nodes"}},
       "LONGDIRL.INK\\DOOR.SYS",
       "longdirlink/door.sys",
       0,
       {}},
      {"a directory by its 8.3 form as the last component",
       {},
       {"tamrix.data"},
       {},
       "tamrix.dat",
       "tamrix.data",
       0,
       {}},
      {"a directory and a file of one 8.3 form: the directory",
       {"nodedirectory1/door.sys", "nodedirectory2"},
       {"nodedirectory1"},
       {},
       "NODEDIRE.CTO\\DOOR.SYS",
       "nodedirectory1/door.sys",
       0,
       {}},
      {"two directories of one 8.3 form: neither",
       {"nodedirectory1/door.sys", "nodedirectory2/door.sys"},
       {"nodedirectory1", "nodedirectory2"},
       {},
       "NODEDIRE.CTO\\DOOR.SYS",
       "",
       3,
       {"nodedirectory1", "nodedirectory2"}},
      {"a directory of its own name beats a shared 8.3 form",
       {"nodedirectory1/door.sys", "nodedirectory2/door.sys", "NodeDire.cto/door.sys"},
       {"nodedirectory1", "nodedirectory2", "NodeDire.cto"},
       {},
       "NODEDIRE.CTO\\DOOR.SYS",
       "NodeDire.cto/door.sys",
       0,
       {}},
      {"TAMRIX.BAK is not tamrix.dat.bak",
       {"tamrix.dat", "tamrix.dat.bak"},
       {},
       {},
       "TAMRIX.BAK",
       "tamrix.bak",
       2,
       {}},
      {"TAMRIX.BAK by its own name",
       {"TAMRIX.BAK", "tamrix.dat"},
       {},
       {},
       "tamrix.bak",
       "TAMRIX.BAK",
       0,
       {}},
  };
  for (const std::string& backup : backup_names()) {
    rules.push_back({backup + " beside the database",
                     {backup, "tamrix.dat"},
                     {},
                     {},
                     "tamrix.dat",
                     "tamrix.dat",
                     0,
                     {}});
    rules.push_back({backup + " beside the database in capitals",
                     {backup, "TAMRIX.DAT"},
                     {},
                     {},
                     "tamrix.dat",
                     "TAMRIX.DAT",
                     0,
                     {}});
    rules.push_back(
        {backup + " without the database", {backup}, {}, {}, "tamrix.dat", "tamrix.dat", 2, {}});
  }
  return rules;
}

}  // namespace

const std::vector<std::string>& backup_names() {
  static const std::vector<std::string> names = {
      "tamrix.dat~",   "tamrix.data",    "tamrix.dat_old", "tamrix.dat-bak",
      "TAMRIX.DATBAK", "tamrix.dat.bak", "TAMRIX.BAK"};
  return names;
}

const std::vector<NameRule>& name_rules() {
  static const std::vector<NameRule> rules = make_rules();
  return rules;
}

void make_entries(const std::filesystem::path& directory, const NameRule& rule) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::filesystem::remove_all(entry.path());
  }
  for (const std::string& name : rule.directories) {
    std::filesystem::create_directories(directory / name);
  }
  for (const std::string& name : rule.files) {
    std::ofstream(directory / name, std::ios::binary) << name;
  }
  for (const auto& [name, target] : rule.links) {
    std::filesystem::create_symlink(target, directory / name);
  }
}

}  // namespace tamrix::test
