// The system log's socket, for the log tests. "log_listener SOCKET" binds a
// datagram socket at the path, says "ready" on standard output, then writes
// each message it receives there as a line, until the message "end" (or a
// minute without one). "log_listener --send SOCKET TEXT" sends one message.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

bool address_of(const char* path, sockaddr_un& address) {
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool send = argc == 4 && std::string_view(argv[1]) == "--send";
  if (!send && argc != 2) {
    std::fprintf(stderr, "usage: log_listener SOCKET | log_listener --send SOCKET TEXT\n");
    return 2;
  }
  sockaddr_un address{};
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !address_of(argv[send ? 2 : 1], address)) {
    std::perror(argv[send ? 2 : 1]);
    return 1;
  }
  const auto* where = reinterpret_cast<const sockaddr*>(&address);
  if (send) {
    const std::size_t length = std::strlen(argv[3]);
    if (sendto(fd, argv[3], length, 0, where, sizeof address) != static_cast<ssize_t>(length)) {
      std::perror(argv[2]);
      return 1;
    }
    return 0;
  }
  if (bind(fd, where, sizeof address) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char message[8192];
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 60'000) > 0) {
    const ssize_t length = recv(fd, message, sizeof message, 0);
    if (length < 0) continue;
    const std::string_view text(message, static_cast<std::size_t>(length));
    if (text == "end") return 0;
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
  }
  return 1;
}
