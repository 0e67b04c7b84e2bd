// Linked into every test program of a ThreadSanitizer build (tests/CMakeLists.txt).
//
// Qt's QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child runs on the parent's
// memory, and so on the parent thread's ThreadSanitizer state, until it calls exec. GCC 12's
// ThreadSanitizer takes every clone() for a fork: the child undoes the fork's bookkeeping on that
// shared state and the parent undoes it again, which leaves the parent thread ignoring its own
// interceptors. From then on none of that thread's lock operations is seen, and every hand-over
// it makes under a std::mutex is reported as a race (first seen as the metafile render queue's,
// after the first conversion). A clone that shares the memory and is no thread passes this
// interceptor by; threads and real forks still go through it.
#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list more;
  va_start(more, arg);
  pid_t* parentTid = va_arg(more, pid_t*);
  void* tls = va_arg(more, void*);
  pid_t* childTid = va_arg(more, pid_t*);
  va_end(more);
  using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
  static const Clone sanitizer = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
  static const Clone libc = [] {
    void* handle = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    const Clone found = handle != nullptr ? reinterpret_cast<Clone>(::dlsym(handle, "clone")) : nullptr;
    return found != nullptr ? found : sanitizer;
  }();
  const bool vforkLike = (flags & CLONE_VM) != 0 && (flags & CLONE_THREAD) == 0;
  return (vforkLike ? libc : sanitizer)(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif
