// Without libFuzzer: runs a fuzz target once on every file that the arguments
// name, or that lies in a directory they name, in the order of their paths.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Replays stored inputs through the linked fuzz target, with no mutation. The arguments become one
// sorted list of paths, and each file is read whole and handed over in turn. An unreadable file or
// an empty list ends the program with status 1.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_named(int count, char** arguments) {
  std::vector<fs::path> paths;
  for (int i = 1; i < count; ++i) {
    const fs::path named = arguments[i];
    if (!fs::is_directory(named)) {
      paths.push_back(named);
      continue;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(named)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order; sorting makes runs over the same paths repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

int main(int count, char** arguments) {
  const std::vector<fs::path> paths = inputs_named(count, arguments);
  if (paths.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  for (const fs::path& path : paths) {
    const std::string input = contents(path);
    // Printed before the call, so if the target aborts, the last path shown is the input that
    // caused it.
    std::fprintf(stderr, "%s\n", path.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  std::fprintf(stderr, "%zu inputs run\n", paths.size());
  return 0;
}
