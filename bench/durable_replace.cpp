// The peer that the benchmark holds Tamrix against: the same update of the
// caller database written directly on the host, in plain C with no run-time
// of the program's. It reads the database 64 KB at a time, finds line ends
// with memchr, gathers the new database in page-aligned 64 KB blocks, each
// written whole at an offset that is a multiple of 64 KB, into a new file
// beside it (O_EXCL), commits that file, renames it over the database and
// commits the directory.
//
//   durable_replace DATABASE RECORD NAME   the caller's lines become RECORD
//   durable_replace --copy DATABASE        the floor: the same bytes copied and
//                                          committed, no line work
//
// Lines as Tamrix reads and writes the database: a line ends at CR or at LF,
// and a CR LF or an LF CR is one line end; NUL bytes are dropped; nothing
// after a byte 26 is read; every line written ends CR LF. A line laid out as
// a record (79 columns or more, blanks at columns 19-20, 33-34, 47-48, 57-58
// and 67-79) is the caller's when its columns 1 to 20 equal RECORD's without
// regard to case (A-Z); any other line when, after blanks and tabs, it begins
// with the key (NAME cut to 18, lower-cased, without its blanks) and the name
// does not go on there (a letter, a digit, - or ', or a blank and a letter,
// unless NAME was cut).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kNameColumns = 20;
constexpr std::size_t kRecordColumns = 79;
constexpr std::size_t kKeyLength = 18;
constexpr unsigned char kEndOfFileMark = 26;

[[noreturn]] void fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "durable_replace: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(1);
}

unsigned char lower(unsigned char byte) {
  return static_cast<unsigned char>(byte - 'A') < 26 ? static_cast<unsigned char>(byte + 32) : byte;
}

// --- The new database ----------------------------------------------------------

struct Output {
  std::string path;
  int fd = -1;
  std::size_t used = 0;
  alignas(kPage) unsigned char buffer[kBlock];
};
Output out;

void write_all(const unsigned char* data, std::size_t count) {
  while (count != 0) {
    const ssize_t put = write(out.fd, data, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail("write", out.path);
    data += put;
    count -= static_cast<std::size_t>(put);
  }
}

void put(const unsigned char* data, std::size_t count) {
  while (count != 0) {
    if (out.used == kBlock) {
      write_all(out.buffer, kBlock);
      out.used = 0;
    }
    const std::size_t part = count < kBlock - out.used ? count : kBlock - out.used;
    std::memcpy(out.buffer + out.used, data, part);
    out.used += part;
    data += part;
    count -= part;
  }
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside the database, with the database's access rights.
void create_beside(const std::string& database, int database_fd) {
  out.path = database + ".new";
  out.fd = open(out.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) fail("create", out.path);
  struct stat status;
  if (fstat(database_fd, &status) != 0) fail("stat", database);
  if (fchmod(out.fd, status.st_mode & 07777) != 0) fail("chmod", out.path);
}

// The new file reaches the disk, takes the database's name, and the directory
// that now names it reaches the disk.
void commit_over(const std::string& database) {
  if (out.used != 0) write_all(out.buffer, out.used);
  out.used = 0;
  if (fsync(out.fd) != 0) fail("fsync", out.path);
  if (close(out.fd) != 0) fail("close", out.path);
  if (rename(out.path.c_str(), database.c_str()) != 0) fail("rename", out.path);
  const std::string directory = directory_of(database);
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open", directory);
  if (fsync(fd) != 0) fail("fsync", directory);
  close(fd);
}

// --- The database ----------------------------------------------------------------

struct Input {
  std::string path;
  int fd = -1;
  std::size_t length = 0;
  std::size_t position = 0;
  bool at_mark = false;  // a byte 26 ended the data
  bool has_nul = false;  // the block holds a NUL byte
  alignas(kPage) unsigned char buffer[kBlock];
};
Input in;

// The next block of data; false when the data has ended.
bool fill() {
  if (in.at_mark) return false;
  ssize_t got;
  do {
    got = read(in.fd, in.buffer, kBlock);
  } while (got < 0 && errno == EINTR);
  if (got < 0) fail("read", in.path);
  in.length = static_cast<std::size_t>(got);
  in.position = 0;
  if (const void* mark = std::memchr(in.buffer, kEndOfFileMark, in.length)) {
    in.length = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - in.buffer);
    in.at_mark = true;
  }
  in.has_nul = std::memchr(in.buffer, 0, in.length) != nullptr;
  return in.length != 0;
}

bool more() {
  return in.position < in.length || fill();
}

// After a line-ending CR, an LF right behind it is part of the line end; after
// an LF, a CR.
void skip_partner(unsigned char line_end) {
  const unsigned char partner = line_end == '\r' ? '\n' : '\r';
  if (more() && in.buffer[in.position] == partner) ++in.position;
}

// --- The caller's lines ----------------------------------------------------------

struct Caller {
  std::string record;
  unsigned char name_columns[kNameColumns];  // of the record, lower-cased
  std::string key;                           // without its blanks
  bool name_cut = false;
};
Caller caller;

bool laid_out_as_record(const unsigned char* line, std::size_t length) {
  struct Blanks {
    std::size_t first;
    std::size_t end;
  };
  static constexpr Blanks kBlanks[] = {{18, 20}, {32, 34}, {46, 48}, {56, 58}, {66, 79}};
  if (length < kRecordColumns) return false;
  for (const Blanks& blanks : kBlanks) {
    for (std::size_t column = blanks.first; column < blanks.end; ++column) {
      if (line[column] != ' ') return false;
    }
  }
  return true;
}

bool is_letter(unsigned char byte) {
  return static_cast<unsigned char>(lower(byte) - 'a') < 26 || byte >= 128;
}

bool name_goes_on(const unsigned char* rest, std::size_t length) {
  if (length == 0) return false;
  if (is_letter(rest[0]) || static_cast<unsigned char>(rest[0] - '0') < 10 || rest[0] == '-' ||
      rest[0] == '\'') {
    return true;
  }
  return rest[0] == ' ' && length > 1 && is_letter(rest[1]);
}

bool begins_with_name(const unsigned char* line, std::size_t length) {
  if (caller.key.empty()) return false;
  std::size_t at = 0;
  while (at < length && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (length - at < caller.key.size()) return false;
  for (std::size_t i = 0; i < caller.key.size(); ++i) {
    if (lower(line[at + i]) != static_cast<unsigned char>(caller.key[i])) return false;
  }
  at += caller.key.size();
  return caller.name_cut || !name_goes_on(line + at, length - at);
}

bool is_callers_line(const unsigned char* line, std::size_t length) {
  if (laid_out_as_record(line, length)) {
    for (std::size_t column = 0; column < kNameColumns; ++column) {
      if (lower(line[column]) != caller.name_columns[column]) return false;
    }
    return true;
  }
  return begins_with_name(line, length);
}

void emit(const unsigned char* line, std::size_t length) {
  static constexpr unsigned char kLineEnd[] = {'\r', '\n'};
  if (is_callers_line(line, length)) {
    put(reinterpret_cast<const unsigned char*>(caller.record.data()), caller.record.size());
  } else {
    put(line, length);
  }
  put(kLineEnd, sizeof kLineEnd);
}

// A line byte by byte: one that runs over the end of a block, or lies in a
// block with NUL bytes.
std::string gathered;
void gather_line() {
  gathered.clear();
  while (more()) {
    const unsigned char byte = in.buffer[in.position++];
    if (byte == '\r' || byte == '\n') {
      skip_partner(byte);
      break;
    }
    if (byte != 0) gathered += static_cast<char>(byte);
  }
  emit(reinterpret_cast<const unsigned char*>(gathered.data()), gathered.size());
}

// The first CR or LF in the bytes, or null.
const unsigned char* first_line_end(const unsigned char* start, std::size_t available) {
  const auto* carriage_return = static_cast<const unsigned char*>(std::memchr(start, '\r', available));
  const std::size_t before = carriage_return == nullptr
                                 ? available
                                 : static_cast<std::size_t>(carriage_return - start);
  const auto* line_feed = static_cast<const unsigned char*>(std::memchr(start, '\n', before));
  return line_feed != nullptr ? line_feed : carriage_return;
}

void replace_lines() {
  while (more()) {
    const unsigned char* start = in.buffer + in.position;
    const std::size_t available = in.length - in.position;
    const unsigned char* end = in.has_nul ? nullptr : first_line_end(start, available);
    if (end == nullptr) {
      gather_line();
      continue;
    }
    const auto length = static_cast<std::size_t>(end - start);
    emit(start, length);
    in.position += length + 1;
    skip_partner(*end);
  }
}

void copy_blocks() {
  for (;;) {
    ssize_t got;
    do {
      got = read(in.fd, in.buffer, kBlock);
    } while (got < 0 && errno == EINTR);
    if (got < 0) fail("read", in.path);
    if (got == 0) return;
    put(in.buffer, static_cast<std::size_t>(got));
  }
}

void open_database(const char* path) {
  in.path = path;
  in.fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in.fd < 0) fail("open", in.path);
  create_beside(in.path, in.fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--copy") == 0) {
    open_database(argv[2]);
    copy_blocks();
    commit_over(in.path);
    return 0;
  }
  if (argc != 4 || std::strlen(argv[2]) < kNameColumns) {
    std::fprintf(stderr, "usage: durable_replace DATABASE RECORD NAME | --copy DATABASE\n");
    return 2;
  }
  caller.record = argv[2];
  for (std::size_t column = 0; column < kNameColumns; ++column) {
    caller.name_columns[column] = lower(static_cast<unsigned char>(caller.record[column]));
  }
  const std::string name = argv[3];
  caller.name_cut = name.size() > kKeyLength;
  caller.key = name.substr(0, kKeyLength);
  caller.key.erase(0, std::min(caller.key.find_first_not_of(' '), caller.key.size()));
  caller.key.erase(caller.key.find_last_not_of(' ') + 1);
  for (char& c : caller.key) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  open_database(argv[1]);
  replace_lines();
  commit_over(in.path);
  return 0;
}
