/*
 * Passes the calling thread's kernel id from gettid to setpriority, so only that thread changes.
 */
#include "threadpriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

bool setThreadNice(int nice) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) == 0;
}
