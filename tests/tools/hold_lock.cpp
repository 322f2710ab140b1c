// Another run, for the fault tests: takes the node's lock on the lock file
// named (creating it, mode 0600, when missing), says "locked" on standard
// output, and holds the lock for the seconds given or until it is killed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hold_lock LOCK_FILE SECONDS\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  sleep(static_cast<unsigned>(std::atoi(argv[2])));
  return 0;
}
