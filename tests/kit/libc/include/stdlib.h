/* The differential programs' C library: memory allocation, integer helpers, ending. */
#ifndef KIT_LIBC_STDLIB_H
#define KIT_LIBC_STDLIB_H

#include <stddef.h>

/* Allocation, number, sorting and exit helpers, with the two usual status codes to hand to exit.
   exit and abort carry noreturn, so the compiler may treat code after them as unreachable. */
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t size);
void free(void* p);
int abs(int x);
long labs(long x);
long long llabs(long long x);
int atoi(const char* s);
long strtol(const char* s, char** end, int base);
void exit(int code) __attribute__((noreturn));
void abort(void) __attribute__((noreturn));
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

#endif
