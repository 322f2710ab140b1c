// Sequential text files.
#include "runtime/text_file.h"

namespace runtime {

void open_file(StringValue, std::int16_t, FileMode) {}
void read_line(std::int16_t, StringVar&) {}
std::int16_t end_of_file(std::int16_t) { return -1; }
void write_line(std::int16_t, StringValue) {}
void close_file(std::int16_t) {}
void close_all_files() {}
void text_file_start_up() {}

}  // namespace runtime
