// Writes a caller database in the shape of the records Tamrix writes: name,
// two phones, two dates, the reserved columns and a comment, CR LF (about 115
// bytes a line). Every 1,000th line is the benchmark caller's, in changing
// capitals. The same seed gives the same file on every machine: each number is
// drawn in its own statement, in order.
//
//   make_database LINES OUTPUT
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr const char* kFirstNames[] = {"James",  "Mary",  "Robert", "Patricia", "John",
                                       "Linda",  "David", "Susan",  "Richard",  "Karen",
                                       "Joseph", "Nancy", "Thomas", "Betty",    "Charles"};
constexpr const char* kLastNames[] = {"Smith",  "Johnson", "Williams", "Brown",  "Jones",
                                      "Miller", "Davis",   "Garcia",   "Wilson", "Anderson",
                                      "Taylor", "Moore",   "Jackson",  "Martin", "Thompson"};
constexpr const char* kComments[] = {"Likes the file areas, asks for more of the shareware",
                                     "Sysop's neighbour, calls late at night",
                                     "Runs a node of FidoNet, zone 1, net 105",
                                     "Plays Trade Wars nightly, top of the scores",
                                     "Asked for more download time, ratio 1:5",
                                     "",
                                     "New user, verified by voice call",
                                     "Posts in the ham radio echo and the SysOp echo"};

// The caller that the benchmark's drop file names.
constexpr const char* kCaller = "Harold Finch";

using Random = std::mt19937;

unsigned draw(Random& random, unsigned below) {
  return static_cast<unsigned>(random() % below);
}

template <std::size_t N>
std::string pick(Random& random, const char* const (&from)[N]) {
  return from[draw(random, N)];
}

std::string padded(std::string text, std::size_t cut, std::size_t width) {
  if (text.size() > cut) text.resize(cut);
  text.resize(width, ' ');
  return text;
}

std::string phone(Random& random) {
  const unsigned area = 200 + draw(random, 800);
  const unsigned exchange = draw(random, 1000);
  const unsigned number = draw(random, 10000);
  char text[16];
  std::snprintf(text, sizeof text, "%03u-%03u-%04u", area, exchange, number);
  return text;
}

std::string date(Random& random) {
  const unsigned month = 1 + draw(random, 12);
  const unsigned day = 1 + draw(random, 28);
  const unsigned year = draw(random, 100);
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%02u", month, day, year);
  return text;
}

std::string caller_name(Random& random, std::uint64_t line) {
  if (line % 1000 == 999) {
    std::string name = kCaller;
    for (char& c : name) {
      if (draw(random, 2) != 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
  }
  std::string name = pick(random, kFirstNames);
  return name + " " + pick(random, kLastNames);
}

std::string record(Random& random, std::uint64_t line) {
  std::string text = padded(caller_name(random, line), 18, 20);
  text += padded(phone(random), 12, 14);
  text += padded(phone(random), 12, 14);
  text += padded(date(random), 8, 10);
  text += padded(date(random), 8, 10);
  text += std::string(11, ' ');
  text += pick(random, kComments);
  return text + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_database LINES OUTPUT\n");
    return 2;
  }
  const std::uint64_t lines = std::strtoull(argv[1], nullptr, 10);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  Random random(19880314);
  for (std::uint64_t line = 0; line < lines; ++line) std::fputs(record(random, line).c_str(), out);
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
