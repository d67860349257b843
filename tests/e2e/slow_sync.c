/* Preloaded into the program: a disk where making the state file's new content durable takes
   SLOW_SYNC_SECONDS, as a busy or network disk may at a logout. Other files sync at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    const char* seconds = getenv("SLOW_SYNC_SECONDS");
    if (length > 0 && seconds) {
        target[length] = '\0';
        const char* name = strrchr(target, '/');
        if (name && strncmp(name + 1, "Quellora.ini.", 13) == 0)
            sleep((unsigned)atoi(seconds));
    }
    return real(fd);
}
