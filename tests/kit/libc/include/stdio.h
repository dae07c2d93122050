/* The differential programs' C library: output to standard output (and standard error, which
 * goes to the same stream). */
#ifndef KIT_LIBC_STDIO_H
#define KIT_LIBC_STDIO_H

#include <stdarg.h>
#include <stddef.h>

/* Output calls for the differential programs, both plain and formatted. The stream calls collect
   characters in a buffer behind FILE, which is left incomplete here so that programs can only hold
   pointers to it. The format attributes let the compiler check the arguments of the printf calls
   against their format strings. */
typedef struct KitFile FILE;
extern FILE* stdout;
extern FILE* stderr;
#define EOF (-1)

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int sprintf(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
int snprintf(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vprintf(const char* format, va_list args);
int vfprintf(FILE* stream, const char* format, va_list args);
int vsprintf(char* out, const char* format, va_list args);
int vsnprintf(char* out, size_t size, const char* format, va_list args);
int puts(const char* text);
int putchar(int c);
int fputs(const char* text, FILE* stream);
int fputc(int c, FILE* stream);
int fflush(FILE* stream);

#endif
