/* Preloaded into Wine's 32-bit processes where they run under qemu's
 * user-mode emulator (scripts/wine builds and loads it there).
 *
 * Wine reserves its address space with mmap(MAP_FIXED_NOREPLACE), halving
 * each range that fails down to 64 KiB. qemu before 8.1 takes the flag for a
 * mere hint: for an occupied range it searches the whole guest address space
 * page by page for another place, which Wine then unmaps again, so a single
 * start of a 32-bit program takes minutes. Here an occupied range fails at
 * once with EEXIST, as the kernel would fail it, and a free one is asked for
 * as a hint, which qemu grants at once. Nothing is ever mapped over what is
 * there: a hint qemu does not grant is unmapped and fails as well.
 *
 * Built without libc headers (no 32-bit ones are installed); it links against
 * the i386 libc that Wine's 32-bit side already needs. Built for x86-64 it is
 * empty, so that LD_PRELOAD=.../$LIB/... loads nothing into 64-bit processes.
 */
#if defined(__i386__)

typedef unsigned int size_t;
extern long syscall(long number, ...);
extern int* __errno_location(void);

enum { SYS_read = 3, SYS_open = 5, SYS_close = 6, SYS_munmap = 91, SYS_mmap2 = 192 };
enum { MAP_FIXED = 0x10, MAP_FIXED_NOREPLACE = 0x100000, EEXIST = 17, EINVAL = 22, PAGE = 4096 };

static void* fail(int error) {
  *__errno_location() = error;
  return (void*)-1;
}

static int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/* Returns whether no mapping of this process, as /proc/self/maps lists them
 * (qemu lists the guest's), overlaps [start, end). */
static int unmapped(unsigned long long start, unsigned long long end) {
  char buffer[4096];
  const long fd = syscall(SYS_open, "/proc/self/maps", 0);
  if (fd < 0) return 1; /* let the hint decide */
  int field = 0;        /* 0: range start, 1: range end, 2: rest of the line */
  unsigned long long low = 0, high = 0;
  int free = 1;
  long n;
  while (free && (n = syscall(SYS_read, fd, buffer, sizeof buffer)) > 0) {
    for (long i = 0; i < n; ++i) {
      const char c = buffer[i];
      const int digit = hexDigit(c);
      if (field == 0 && digit >= 0) {
        low = low * 16 + (unsigned)digit;
      } else if (field == 0 && c == '-') {
        field = 1;
      } else if (field == 1 && digit >= 0) {
        high = high * 16 + (unsigned)digit;
      } else if (field == 1) {
        if (low < end && start < high) free = 0;
        field = 2;
      } else if (c == '\n') {
        field = 0;
        low = high = 0;
      }
    }
  }
  syscall(SYS_close, fd);
  return free;
}

static void* map(void* address, size_t length, int protection, int flags, int fd,
                 unsigned long long offset) {
  if (offset % PAGE != 0) return fail(EINVAL); /* Wine then reads the section instead */
  const unsigned long pages = (unsigned long)(offset / PAGE);
  if (!(flags & MAP_FIXED_NOREPLACE)) {
    return (void*)syscall(SYS_mmap2, address, length, protection, flags, fd, pages);
  }
  const unsigned long long start = (unsigned long)address;
  if (!unmapped(start, start + length)) return fail(EEXIST);
  // As a hint, which a caller's MAP_FIXED beside it must not turn into an order.
  const long got = syscall(SYS_mmap2, address, length, protection,
                           flags & ~(MAP_FIXED_NOREPLACE | MAP_FIXED), fd, pages);
  if (got != -1 && (void*)got != address) {
    syscall(SYS_munmap, got, length);
    return fail(EEXIST);
  }
  return (void*)got;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, long offset) {
  if (offset < 0) return fail(EINVAL);
  return map(address, length, protection, flags, fd, (unsigned long long)offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, long long offset) {
  if (offset < 0) return fail(EINVAL);
  return map(address, length, protection, flags, fd, (unsigned long long)offset);
}

#endif
