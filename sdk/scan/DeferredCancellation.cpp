// Backends' threads in the SANE worker are cancelled only at cancellation
// points, never asynchronously.
//
// SANE's thread helper (sanei_thread, built with threads on Debian) puts every
// reader thread a backend starts into asynchronous cancellation, and backends
// cancel that thread when a frame ends or a scan is cancelled. A thread
// cancelled while it is inside malloc or free unwinds with the allocator's
// lock held; on its way out it frees its cache through the same lock and waits
// on itself for ever, and the backend's join waits on it. SANE's test backend
// cancels its reader at the end of every frame, just as the reader frees its
// buffer: on a loaded machine a frame delivered whole then never ends.
//
// This definition, exported from the worker (see the target's link options),
// comes before the C library's in the lookup of every backend the worker
// loads, and turns a request for asynchronous cancellation into deferred
// cancellation. A reader thread is then cancelled where it blocks (in a
// write to its pipe, a read from the device), which is where the backends
// mean to stop it; one that wedged even so is still killed with the worker.

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

extern "C" int pthread_setcanceltype(int type, int* oldType) {
    using SetCancelType = int (*)(int, int*);
    static const auto next = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    if (!next) return ENOSYS;
    return next(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldType);
}
