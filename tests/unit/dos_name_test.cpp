// DOS names: the service's cut of a component, the 8.3 forms of host names,
// DOS's reading of a component, and the letters without regard to case.
#include "platform/rules/dos_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/name_rules.h"

namespace {

namespace dos_name = platform::dos_name;

std::optional<std::string> short_name(const std::string& host_name) {
  dos_name::Form form{};
  if (!dos_name::short_name(host_name, form)) return std::nullopt;
  return std::string(form.text());
}

struct ShortNameRow {
  const char* host;
  std::optional<std::string> expected;
};

TEST(ShortName, IsWhatTheFileNameServiceMakesOfTheNameAsDosReadsIt) {
  const ShortNameRow rows[] = {
      {"door.sys", "DOOR.SYS"},
      {"Door.Sys", "DOOR.SYS"},
      {"tamrix", "TAMRIX"},
      {"longdirname", "LONGDIRN.AME"},
      {"abcdefghijklmnop", "ABCDEFGH.IJK"},
      {"readme.markdown", "README.MAR"},
      {"abcdefgh.txt", "ABCDEFGH.TXT"},
      {"abcdefgh.", "ABCDEFGH"},
      {"my file.txt", "MY FILE.TXT"},
      {"abc.", "ABC"},
      {"caf\xe9.txt", "CAF\xe9.TXT"},
      {"tmp-x_y~1", "TMP-X_Y~.1"},
      {"tamrix.dat~", "TAMRIX.DAT"},
      {"TAMRIX.DATBAK", "TAMRIX.DAT"},
      {"", std::nullopt},
      {".hidden", std::nullopt},
      {"a.b.c", std::nullopt},
      {"tamrix.dat.bak", std::nullopt},
      {"abcdefghi.txt", std::nullopt},
      {"a+b", std::nullopt},
      {"a;b", std::nullopt},
      {"a[1]", std::nullopt},
      {"what?", std::nullopt},
      {"star*", std::nullopt},
      {"back\\slash", std::nullopt},
      {"tab\tname", std::nullopt},
  };
  for (const ShortNameRow& row : rows) {
    EXPECT_EQ(short_name(row.host), row.expected) << "host name: " << row.host;
  }
}

TEST(ShortName, AHostNameIsADosNameOfItsOwnOnlyWhenItIsItsForm) {
  const std::pair<const char*, bool> rows[] = {
      {"tamrix.dat", true}, {"TAMRIX.DAT", true},   {"Tamrix.Dat", true}, {"readme", true},
      {"abc.", false},      {"longdirname", false}, {".hidden", false},   {"a*b", false},
  };
  for (const auto& [host, expected] : rows) {
    EXPECT_EQ(dos_name::is_short_name(host), expected) << "host name: " << host;
  }
  // A sysop's backups are names of their own, never the database's.
  for (const std::string& backup : tamrix::test::backup_names()) {
    EXPECT_EQ(dos_name::is_short_name(backup), backup == "TAMRIX.BAK") << backup;
  }
}

struct CutRow {
  const char* component;
  const char* form;
  dos_name::Cut cut;
};

TEST(Cut, IsTheFileNameServicesFormOfAComponent) {
  const CutRow rows[] = {
      {"door.sys", "DOOR.SYS", dos_name::Cut::kName},
      {"", "", dos_name::Cut::kName},
      {"DOOR.", "DOOR.", dos_name::Cut::kName},
      {"README.TEXT", "README.TEX", dos_name::Cut::kName},
      // A ninth character begins the extension with at most three more.
      {"longfilenamesandmore", "LONGFILE.NAME", dos_name::Cut::kName},
      {"DOOR*.SYS", "DOOR*.SYS", dos_name::Cut::kWildcard},
      // A wildcard counts where its character is dropped, too.
      {"DOOR.SYS?", "DOOR.SYS", dos_name::Cut::kWildcard},
      {".x", "", dos_name::Cut::kRefused},
      {"A.B.C", "", dos_name::Cut::kRefused},
      {"ABCDEFGHI.TXT", "", dos_name::Cut::kRefused},
      {"a\\b", "", dos_name::Cut::kRefused},
      {"a|b", "", dos_name::Cut::kRefused},
  };
  for (const CutRow& row : rows) {
    dos_name::Form form{};
    const dos_name::Cut cut = dos_name::cut(row.component, form);
    EXPECT_EQ(static_cast<int>(cut), static_cast<int>(row.cut)) << "component: " << row.component;
    if (cut != dos_name::Cut::kRefused) {
      EXPECT_EQ(form.text(), row.form) << "component: " << row.component;
    }
  }
}

TEST(DosForm, CutsAComponentAsDosDoes) {
  const std::pair<const char*, const char*> rows[] = {
      {"DOOR.SYS", "DOOR.SYS"},
      {"door.sys", "DOOR.SYS"},
      {"LONGDIRNAME", "LONGDIRN"},
      {"LONGDIRN.AME", "LONGDIRN.AME"},
      {"ABCDEFGH.IJKL", "ABCDEFGH.IJK"},
      {"ABC.", "ABC"},
      {"A.B.C", "A.B"},
      {"DOOR.SYS ", "DOOR.SYS"},
      {"DOOR   .S  ", "DOOR.S"},
      {"MY FILE.TXT", "MY FILE.TXT"},
  };
  for (const auto& [component, expected] : rows) {
    EXPECT_EQ(dos_name::dos_form(component).text(), expected) << "component: " << component;
  }
}

TEST(Case, OnlyTheLettersAToZHaveTwoCases) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  // The bytes 32 below or above a letter's neighbours are not letters.
  const Row rows[] = {
      {"tamrix.dat", "TAMRIX.DAT", true},
      {"@[`{", "@[`{", true},
      {"@", "`", false},
      {"[", "{", false},
      {"^", "~", false},
      {"\xe9", "\xc9", false},
      {"ab", "abc", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(dos_name::equal_ignoring_case(row.a, row.b), row.equal) << row.a << " " << row.b;
  }
  EXPECT_EQ(dos_name::upper('z'), 'Z');
  EXPECT_EQ(dos_name::upper('{'), '{');
  EXPECT_EQ(dos_name::lower('@'), '@');
  EXPECT_EQ(dos_name::lower('A'), 'a');
}

}  // namespace
