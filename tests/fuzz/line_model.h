// The lines of a disk file as the file service reads them, worked out on
// their own from the rules for text files, to check the service against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamrix::fuzz {

// The data ends at the first byte 26. A CR ends a line and takes the LF right
// after it along; any other LF is text, and so is a CR that comes directly
// after a run of LFs; NUL bytes are dropped; the end of the data ends the last
// line. With every_line_end (the caller database) a lone LF ends a line too,
// taking the CR right after it along. Each read of a line gives the next
// entry; there is none to read once the data is used up.
void model_lines(std::string_view file, std::vector<std::string>& lines,
                 bool every_line_end = false);

// Whether a byte other than 26, CR, LF and NUL follows the first byte 26:
// data that the mark hides from the lines.
bool hides_data_after_mark(std::string_view file);

// The letters A to Z and those of code page 437 that have both cases
// (Ä Å Æ Ç É Ñ Ö Ü) made small; every other byte stays.
std::string fold_case(std::string_view text);

}  // namespace tamrix::fuzz
