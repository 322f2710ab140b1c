// Sequential text files under file numbers 1 to 255, read and written line by
// line through a buffer, over DOS file calls.
#pragma once

#include <cstdint>

#include "runtime/string_value.h"

namespace runtime {

enum class FileMode : std::uint8_t { kReading = 1, kWriting = 2 };

// Where a line read from a disk file ends. kDos: at a CR, the LF right after
// it going with it; any other LF is text. kEvery: also at a lone LF, and an
// LF CR is one line end as a CR LF is, for files written on other systems.
enum class LineEnds : std::uint8_t { kDos, kEvery };

void open_file(StringValue name, std::int16_t number, FileMode mode,
               LineEnds line_ends = LineEnds::kDos);
void read_line(std::int16_t number, StringVar& target);
// -1 when the file has no more data, 0 otherwise.
std::int16_t end_of_file(std::int16_t number);
void write_line(std::int16_t number, StringValue text);
void close_file(std::int16_t number);
void close_all_files();
// Closes a disk file without writing what waits in its buffer, and removes
// it (DOS function 41h on its full path); DOS's refusal to remove it is
// mapped as for an open for reading. A device gives "Bad file mode".
void discard_file(std::int16_t number);

// What lies behind the end-of-file mark of a disk file open for reading whose
// data has ended there: the rest is read through the buffer to the end of the
// file. Bytes 26, CR, LF and NUL behind the mark are padding; any other byte
// is data that the mark hides. Nothing is hidden in a file whose data has not
// ended at a mark.
struct DataAfterMark {
  bool hidden;
  std::uint32_t mark_offset;  // where the mark stands, counted from 0 (0 without one)
};
DataAfterMark data_after_mark(std::int16_t number);

// Gives the file under to_number the access rights of the file under
// from_number (both open): before a line is written to the work file, it can
// be read by no one who cannot read the database. Nothing for a device.
void copy_file_access(std::int16_t from_number, std::int16_t to_number);

// Start-up: registers close all in the end-of-run list, and the error step
// that abandons a read or write in progress and releases a file that was
// being opened or closed when the error struck.
void text_file_start_up();

}  // namespace runtime
