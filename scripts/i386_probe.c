/* An i386 program that tells whether the processor runs 32-bit x86 code
 * itself or something emulates it, by the two things the 32-bit tests need
 * of the processor: a floating-point trap, and threads that each keep their
 * own thread-local descriptor, as Wine gives each thread its %fs.
 *
 * Prints "native" and exits 0, or "emulated: " and what fails, and exits 1.
 * It uses no C library (none for i386 need be installed to build it): the
 * system calls are made through int $0x80.
 *
 * Built by scripts/qemu.sh: gcc -m32 -static -nostdlib -ffreestanding. */

enum {
  SYS_exit = 1,
  SYS_write = 4,
  SYS_clone = 120,
  SYS_rt_sigaction = 174,
  SYS_set_thread_area = 243,
  SYS_exit_group = 252,
  SIGFPE = 8,
  /* CLONE_VM, _FS, _FILES, _SIGHAND, _THREAD and _SYSVSEM, as pthread_create asks. */
  CLONE_THREAD_FLAGS = 0x00000100 | 0x00000200 | 0x00000400 | 0x00000800 | 0x00010000 | 0x00040000,
};

static long syscall3(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "0"(number), "b"(a), "c"(b), "d"(c) : "memory");
  return result;
}

static long syscall4(long number, long a, long b, long c, long d) {
  long result;
  __asm__ volatile("int $0x80"
                   : "=a"(result)
                   : "0"(number), "b"(a), "c"(b), "d"(c), "S"(d)
                   : "memory");
  return result;
}

static unsigned length(const char* text) {
  unsigned n = 0;
  while (text[n]) ++n;
  return n;
}

static void say(const char* text) {
  syscall3(SYS_write, 1, (long)text, length(text));
}

static __attribute__((noreturn)) void leave(int status) {
  for (;;) syscall3(SYS_exit_group, status, 0, 0);
}

/* The kernel's struct user_desc: a 32-bit data segment at base. */
struct user_desc {
  unsigned entry_number;
  unsigned base_addr;
  unsigned limit;
  unsigned flags; /* seg_32bit, limit_in_pages, useable */
};

/* What the threads lacked, or nothing. */
static const char* failure = "";

/* Each thread's own value, read back through %fs. */
static volatile unsigned main_value = 0x4d41494e, thread_value = 0x54485244;
/* The second thread: 1 once its descriptor is set, 3 once it read its own
 * value after the first thread read its own (2); below 0 where it failed. */
static volatile int thread_state;
static unsigned entry;

static unsigned selector(void) {
  return entry * 8 + 3;
}

/* What %fs:0 holds after %fs is loaded again from the descriptor table. */
static unsigned read_through_fs(void) {
  unsigned value;
  __asm__ volatile("movw %w1, %%fs\n\tmovl %%fs:0, %0" : "=r"(value) : "r"(selector()) : "memory");
  return value;
}

static int set_descriptor(unsigned number, volatile unsigned* base) {
  struct user_desc desc = {number, (unsigned)base, 0xfffff, 0x1 | 0x10 | 0x40};
  if (syscall3(SYS_set_thread_area, (long)&desc, 0, 0) != 0) return -1;
  entry = desc.entry_number;
  return 0;
}

static void thread_main(void) {
  if (set_descriptor(entry, &thread_value) != 0) {
    thread_state = -1;
  } else {
    __atomic_store_n(&thread_state, 1, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&thread_state, __ATOMIC_SEQ_CST) == 1) {
    }
    thread_state = read_through_fs() == thread_value ? 3 : -2;
  }
  for (;;) syscall3(SYS_exit, 0, 0, 0);
}

static unsigned char thread_stack[16384] __attribute__((aligned(16)));

/* Starts thread_main on its own stack, in this address space. */
static long start_thread(void) {
  long result;
  void (*start)(void) = thread_main;
  unsigned* top = (unsigned*)(thread_stack + sizeof thread_stack) - 4;
  top[0] = (unsigned)start;
  __asm__ volatile(
      "int $0x80\n\t"
      "testl %%eax, %%eax\n\t"
      "jnz 1f\n\t"
      "popl %%eax\n\t"
      "call *%%eax\n\t"
      "1:"
      : "=a"(result)
      : "0"(SYS_clone), "b"(CLONE_THREAD_FLAGS), "c"(top), "d"(0), "S"(0), "D"(0)
      : "memory");
  return result;
}

/* The second thread's state once it is no longer `from`, or 0 where it
 * stays there for some seconds. */
static int next_state(int from) {
  for (unsigned long spins = 0; spins < (1ul << 30); ++spins) {
    const int state = __atomic_load_n(&thread_state, __ATOMIC_SEQ_CST);
    if (state != from) return state;
  }
  return 0;
}

/* Two threads each read their own value through one descriptor entry, as
 * the kernel keeps thread-local descriptors per thread; failure says what
 * went wrong where not. */
static void check_thread_descriptors(void) {
  if (set_descriptor((unsigned)-1, &main_value) != 0) {
    failure = "set_thread_area fails";
  } else if (read_through_fs() != main_value) {
    failure = "a thread-local descriptor reads another base";
  } else if (start_thread() < 0) {
    failure = "no second thread starts";
  } else if (next_state(0) != 1) {
    failure = "the second thread sets no descriptor of its own";
  } else {
    const unsigned seen = read_through_fs();
    __atomic_store_n(&thread_state, 2, __ATOMIC_SEQ_CST);
    if (seen != main_value || next_state(2) != 3) {
      failure = "two threads share one thread-local descriptor";
    }
  }
}

static void on_trap(int signal) {
  (void)signal;
  if (failure[0] == '\0') {
    say("native\n");
    leave(0);
  }
  say("emulated: ");
  say(failure);
  say("\n");
  leave(1);
}

/* The kernel's struct sigaction for rt_sigaction. */
struct kernel_sigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)(void);
  unsigned mask[2];
};

void _start(void) {
  __asm__ volatile("andl $-16, %%esp" ::: "memory");
  check_thread_descriptors();
  struct kernel_sigaction action = {on_trap, 0, 0, {0, 0}};
  if (syscall4(SYS_rt_sigaction, SIGFPE, (long)&action, 0, 8) != 0) {
    say("emulated: no SIGFPE handler\n");
    leave(1);
  }
  /* Division by zero unmasked in the MXCSR: the processor traps. */
  const unsigned mxcsr = 0x1f80 & ~0x200u;
  volatile float zero = 0.0f;
  float one = 1.0f;
  __asm__ volatile("ldmxcsr %1\n\tdivss %2, %0" : "+x"(one) : "m"(mxcsr), "m"(zero));
  say("emulated: no floating-point trap");
  if (failure[0] != '\0') {
    say("; ");
    say(failure);
  }
  say("\n");
  leave(1);
}
