/* The differential programs' C library: memory and string functions. */
#ifndef KIT_LIBC_STRING_H
#define KIT_LIBC_STRING_H

#include <stddef.h>

/* Byte and string routines that work on plain pointers and lengths. For overlapping ranges memmove
   is the one to call, since memcpy just copies forward. strdup takes its memory from malloc, so
   the caller owns the copy and frees it. */
void* memcpy(void* to, const void* from, size_t n);
void* memmove(void* to, const void* from, size_t n);
void* memset(void* to, int value, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* p, int c, size_t n);
size_t strlen(const char* s);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strcpy(char* to, const char* from);
char* strncpy(char* to, const char* from, size_t n);
char* strcat(char* to, const char* from);
char* strncat(char* to, const char* from, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strstr(const char* haystack, const char* needle);
char* strdup(const char* s);

#endif
