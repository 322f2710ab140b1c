// Writes a caller database in the shape of the records Tamrix writes: name,
// two phones, two dates, the reserved columns and a comment, CR LF. Every
// 1,000th line is the benchmark caller's, in changing capitals.
//
//   make_database LINES OUTPUT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr const char* kFirstNames[] = {"James", "Mary",  "Robert", "Patricia", "John",
                                       "Linda", "David", "Susan",  "Richard",  "Karen",
                                       "Joseph", "Nancy", "Thomas", "Betty",   "Charles"};
constexpr const char* kLastNames[] = {"Smith",  "Johnson", "Williams", "Brown",  "Jones",
                                      "Miller", "Davis",   "Garcia",   "Wilson", "Anderson",
                                      "Taylor", "Moore",   "Jackson",  "Martin", "Thompson"};
constexpr const char* kComments[] = {"Likes the file areas", "Sysop's neighbour",
                                     "Runs a node of FidoNet", "Plays Trade Wars nightly",
                                     "Asked for more download time", "", "New user, verified by voice",
                                     "Posts in the ham radio echo"};

// The caller that the benchmark's drop file names.
constexpr const char* kCaller = "Harold Finch";

std::string padded(std::string text, std::size_t cut, std::size_t width) {
  if (text.size() > cut) text.resize(cut);
  text.resize(width, ' ');
  return text;
}

template <std::size_t N>
const char* pick(std::mt19937& random, const char* const (&from)[N]) {
  return from[random() % N];
}

std::string phone(std::mt19937& random) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u-%03u-%04u", 200 + random() % 800, random() % 1000,
                random() % 10000);
  return text;
}

std::string date(std::mt19937& random) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%02u", 1 + random() % 12, 1 + random() % 28,
                random() % 100);
  return text;
}

std::string caller_name(std::mt19937& random, std::uint64_t line) {
  if (line % 1000 == 999) {
    std::string name = kCaller;
    for (char& c : name) {
      if (random() % 2 != 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
  }
  return std::string(pick(random, kFirstNames)) + " " + pick(random, kLastNames);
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
  std::mt19937 random(19880314);
  for (std::uint64_t line = 0; line < lines; ++line) {
    std::string record = padded(caller_name(random, line), 18, 20) + padded(phone(random), 12, 14) +
                         padded(phone(random), 12, 14) + padded(date(random), 8, 10) +
                         padded(date(random), 8, 10) + std::string(11, ' ') +
                         pick(random, kComments) + "\r\n";
    std::fputs(record.c_str(), out);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
