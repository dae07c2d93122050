/* A small freestanding C library for the differential programs, linked into the program on
 * both sides: run by qemu, and recompiled with it into the game module. Everything here is
 * guest code except the two system calls at the bottom (kit_sys_write, kit_sys_exit), which
 * the recompiled run replaces with the runner's own. Output is flushed at every line end, so
 * a program that stops shows where. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "stdio.h"
#include "stdlib.h"
#include "string.h"

/* Never inlined or cloned: the recompiled run replaces exactly these two functions. */
void kit_sys_write(const char* bytes, int count) __attribute__((noipa));
/* exit and abort are declared noreturn themselves and end in this call, so it has to be noreturn
   too. */
void kit_sys_exit(int code) __attribute__((noreturn, noipa));

/* ---- output ---------------------------------------------------------------------------- */

struct KitFile {
    /* Holds one line or 256 bytes, whichever is complete first; fputc then flushes, so used is
       below 256 again before the next store. */
    char buffer[256];
    int used;
};
/* Both stream names point at this one object, so text sent to stdout and stderr keeps the order in
   which it was written. */
static struct KitFile out_file;
FILE* stdout = &out_file;
FILE* stderr = &out_file;

/* With nothing pending no system call is made. Setting used back to 0 keeps the same bytes from
   going out again with the next flush. */
int fflush(FILE* stream) {
    if (stream->used) kit_sys_write(stream->buffer, stream->used);
    stream->used = 0;
    return 0;
}

int fputc(int c, FILE* stream) {
    stream->buffer[stream->used++] = (char)c;
    /* The size test has to follow the store directly: once used is 256, another store would land
       behind the buffer. */
    if (c == '\n' || stream->used == (int)sizeof stream->buffer) fflush(stream);
    /* Going through unsigned char makes byte 0xFF return 255, which a caller can tell from EOF
       (-1). */
    return (unsigned char)c;
}

int putchar(int c) { return fputc(c, stdout); }

int fputs(const char* text, FILE* stream) {
    while (*text) fputc(*text++, stream);
    return 0;
}

int puts(const char* text) {
    fputs(text, stdout);
    return putchar('\n') == EOF ? EOF : 0;
}

/* ---- formatting ------------------------------------------------------------------------------ */

/* Where formatted characters go: a stream, or a buffer with a size. */
struct Sink {
    /* When set, characters go through fputc, and buffer and size play no part. */
    FILE* stream;
    char* buffer;
    /* count also covers characters that did not fit into the buffer, because that total is what
       vsnprintf returns. */
    size_t size, count;
};

/* Counts a character even when the buffer has no room for it. With size 4 only positions 0 to 2
   are filled, which leaves the last byte for the terminator. Writing the test as count + 1 < size
   also handles size 0, where size - 1 would wrap to a huge number. */
static void emit(struct Sink* sink, char c) {
    if (sink->stream) fputc(c, sink->stream);
    else if (sink->count + 1 < sink->size) sink->buffer[sink->count] = c;
    sink->count++;
}

/* Fills up to width with pad on the left or with blanks on the right. Text longer than width goes
   out whole. */
static void emit_padded(struct Sink* sink, const char* text, int length, int width, int left, char pad) {
    /* A sign has to come before padding zeros: -5 in width 4 sends the '-' first, then two zeros
       for the remaining width of 3, then the 5, giving -005. */
    if (!left && pad == '0' && length > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        emit(sink, *text++);
        length--;
        width--;
    }
    for (int i = length; !left && i < width; i++) emit(sink, pad);
    for (int i = 0; i < length; i++) emit(sink, text[i]);
    for (int i = length; left && i < width; i++) emit(sink, ' ');
}

/* Digits of an unsigned value in a base, most significant first; returns their count. */
static int digits_of(unsigned long long value, unsigned base, int upper, char* out) {
    /* The longest result is a 64-bit value in base 8, which takes 22 digits. */
    char reversed[24];
    int n = 0;
    /* The test comes last so that 0 still yields one digit. */
    do {
        const unsigned d = (unsigned)(value % base);
        reversed[n++] = (char)(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
        value /= base;
    } while (value);
    /* Remainders appear lowest digit first, so 47 sits in reversed as 7, 4 and is turned round
       here. */
    for (int i = 0; i < n; i++) out[i] = reversed[n - 1 - i];
    return n;
}

/* Fixed notation with `precision` fraction digits, rounded half away from zero. */
static int format_fixed(double value, int precision, char* out) {
    int n = 0;
    /* Negative zero is not below 0, so it prints without a sign. */
    if (value < 0) {
        out[n++] = '-';
        value = -value;
    }
    uint32_t power = 1;
    for (int i = 0; i < precision; i++) power *= 10;
    const double scale = power;
    double rounded = value * scale + 0.5;
    /* The limit is a little under 2^64, so high below fits 32 bits. It applies to the scaled
       value: with six fraction digits, finite values from about 1.8e13 on print as inf too. */
    if (rounded >= 1.8e19) {
        const char* big = "inf";
        for (int i = 0; big[i]; i++) out[n++] = big[i];
        return n;
    }
    /* In 32-bit halves: a 64-bit conversion would need a helper the library does not have. */
    const uint32_t high = (uint32_t)(rounded / 4294967296.0);
    /* Nothing is lost here: high * 2^32 is exact in a double, and what remains after taking it off
       is below 2^32. */
    const uint32_t low = (uint32_t)(rounded - (double)high * 4294967296.0);
    const unsigned long long all = (unsigned long long)high << 32 | low;
    const unsigned long long whole = all / power, fraction = all % power;
    n += digits_of(whole, 10, 0, out + n);
    if (precision > 0) {
        out[n++] = '.';
        char digits[24];
        /* digits_of gives no leading zeros. For 1.05 with precision 2 the fraction is 5, a single
           digit, so one zero has to go in front of it. */
        const int count = digits_of(fraction, 10, 0, digits);
        for (int i = count; i < precision; i++) out[n++] = '0';
        for (int i = 0; i < count; i++) out[n++] = digits[i];
    }
    return n;
}

/* The interpreter behind the whole printf family. It reads flags, width, precision and length in
   that order, builds a number in text and passes it to emit_padded. The result is the full count,
   including what a buffer sink had to drop. */
static int format(struct Sink* sink, const char* f, va_list args) {
    for (; *f; f++) {
        if (*f != '%') {
            emit(sink, *f);
            continue;
        }
        int left = 0, plus = 0, space = 0, alternate = 0;
        char pad = ' ';
        /* Looks one character ahead, so f rests on the last flag, or on the '%' itself, when the
           loop ends; the f++ after it then reaches the width. */
        for (;; f++) {
            if (f[1] == '-') left = 1;
            else if (f[1] == '0') pad = '0';
            else if (f[1] == '+') plus = 1;
            else if (f[1] == ' ') space = 1;
            else if (f[1] == '#') alternate = 1;
            else break;
        }
        f++;
        int width = 0, precision = -1;
        if (*f == '*') {
            width = va_arg(args, int);
            /* In C a negative width passed for '*' means left alignment: -6 acts like a '-' flag
               with width 6. */
            if (width < 0) { left = 1; width = -width; }
            f++;
        } else {
            while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        }
        if (*f == '.') {
            f++;
            /* A dot without digits means precision 0, while -1 stays for no dot at all; the
               integer and float cases treat the two differently. */
            precision = 0;
            if (*f == '*') { precision = va_arg(args, int); f++; }
            else while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
        }
        int length = 0; /* 1 l, 2 ll, -1 h, -2 hh, 3 size_t */
        for (;; f++) {
            if (*f == 'l') length = length == 1 ? 2 : 1;
            else if (*f == 'h') length = length == -1 ? -2 : -1;
            else if (*f == 'z') length = 3;
            else break;
        }
        char text[80];
        int n = 0;
        switch (*f) {
        case 'd':
        case 'i': {
            long long v = length == 2 ? va_arg(args, long long) : length == 1 ? va_arg(args, long)
                        : length == 3 ? (long long)va_arg(args, size_t) : va_arg(args, int);
            /* Short and char arguments arrive promoted to int, so they are read as int and
               narrowed afterwards: %hhd of 300 prints 44. */
            if (length == -1) v = (short)v;
            if (length == -2) v = (signed char)v;
            if (v < 0) text[n++] = '-';
            else if (plus) text[n++] = '+';
            else if (space) text[n++] = ' ';
            /* Negating as unsigned is defined even for the lowest long long, whose magnitude 2^63
               does not fit the signed type. */
            const unsigned long long magnitude = v < 0 ? 0 - (unsigned long long)v : (unsigned long long)v;
            char digits[24];
            const int count = digits_of(magnitude, 10, 0, digits);
            for (int i = count; i < precision; i++) text[n++] = '0';
            /* The C standard asks for no digits at all when both the value and the precision are
               0. */
            for (int i = 0; i < count && !(precision == 0 && magnitude == 0); i++) text[n++] = digits[i];
            /* A given precision switches zero padding off: %05.2d of 7 prints three blanks and
               then 07. */
            emit_padded(sink, text, n, width, left, precision >= 0 ? ' ' : pad);
            break;
        }
        case 'u': case 'x': case 'X': case 'o': case 'p': {
            unsigned long long v;
            if (*f == 'p') v = (uintptr_t)va_arg(args, void*);
            else v = length == 2 ? va_arg(args, unsigned long long) : length == 1 ? va_arg(args, unsigned long)
                   : length == 3 ? va_arg(args, size_t) : va_arg(args, unsigned);
            if (length == -1) v = (unsigned short)v;
            if (length == -2) v = (unsigned char)v;
            const unsigned base = *f == 'o' ? 8 : *f == 'u' ? 10 : 16;
            /* With '#', the value 0 gets no prefix, but %p writes one even for a null pointer,
               which prints as 0x0. */
            if ((alternate && base == 16 && v) || *f == 'p') { text[n++] = '0'; text[n++] = *f == 'X' ? 'X' : 'x'; }
            if (alternate && base == 8) text[n++] = '0';
            char digits[24];
            const int count = digits_of(v, base, *f == 'X', digits);
            for (int i = count; i < precision; i++) text[n++] = '0';
            for (int i = 0; i < count && !(precision == 0 && v == 0); i++) text[n++] = digits[i];
            emit_padded(sink, text, n, width, left, precision >= 0 ? ' ' : pad);
            break;
        }
        case 'f': case 'F': case 'e': case 'g': {
            /* One fixed notation for every float conversion: the same on both sides. */
            const double v = va_arg(args, double);
            /* NaN is the only value that differs from itself. It has to be caught here, because it
               would pass both comparisons in format_fixed and reach the integer conversion. */
            if (v != v) { text[0] = 'n'; text[1] = 'a'; text[2] = 'n'; n = 3; }
            else n = format_fixed(v, precision < 0 ? 6 : precision > 9 ? 9 : precision, text);
            emit_padded(sink, text, n, width, left, pad);
            break;
        }
        case 'c':
            text[0] = (char)va_arg(args, int);
            emit_padded(sink, text, 1, width, left, ' ');
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            if (!s) s = "(null)";
            int len = 0;
            while (s[len] && (precision < 0 || len < precision)) len++;
            emit_padded(sink, s, len, width, left, ' ');
            break;
        }
        case '%': emit(sink, '%'); break;
        /* An unknown conversion is printed as it stands. If the format ends right after the '%', f
           steps back so that the loop's own f++ lands on the terminator and not behind it. */
        default: emit(sink, '%'); if (*f) emit(sink, *f); else f--; break;
        }
    }
    return (int)sink->count;
}

int vfprintf(FILE* stream, const char* f, va_list args) {
    struct Sink sink = {stream, 0, 0, 0};
    return format(&sink, f, args);
}
int vprintf(const char* f, va_list args) { return vfprintf(stdout, f, args); }
int vsnprintf(char* out, size_t size, const char* f, va_list args) {
    struct Sink sink = {0, out, size, 0};
    const int n = format(&sink, f, args);
    /* count can be larger than size, so the terminator goes either behind the last character or
       into the last byte: "hello" with size 4 leaves "hel" and returns 5. With size 0 nothing is
       written, and out may be null. */
    if (size) out[sink.count < size ? sink.count : size - 1] = 0;
    return n;
}
/* There is no size to pass on, so the limit is half the address range; the caller must provide
   enough room. */
int vsprintf(char* out, const char* f, va_list args) { return vsnprintf(out, (size_t)-1 >> 1, f, args); }

int printf(const char* f, ...) {
    va_list args;
    va_start(args, f);
    const int n = vprintf(f, args);
    va_end(args);
    return n;
}
int fprintf(FILE* stream, const char* f, ...) {
    va_list args;
    va_start(args, f);
    const int n = vfprintf(stream, f, args);
    va_end(args);
    return n;
}
int sprintf(char* out, const char* f, ...) {
    va_list args;
    va_start(args, f);
    const int n = vsprintf(out, f, args);
    va_end(args);
    return n;
}
int snprintf(char* out, size_t size, const char* f, ...) {
    va_list args;
    va_start(args, f);
    const int n = vsnprintf(out, size, f, args);
    va_end(args);
    return n;
}

/* ---- memory and strings ------------------------------------------------------------------------ */

void* memcpy(void* to, const void* from, size_t n) {
    char* d = to;
    const char* s = from;
    while (n--) *d++ = *s++;
    return to;
}
void* memmove(void* to, const void* from, size_t n) {
    char* d = to;
    const char* s = from;
    /* A target below the source is copied forward and one above it backward. The opposite
       direction would overwrite source bytes before they are read when the ranges overlap. */
    if (d < s) while (n--) *d++ = *s++;
    else while (n--) d[n] = s[n];
    return to;
}
void* memset(void* to, int value, size_t n) {
    unsigned char* d = to;
    while (n--) *d++ = (unsigned char)value;
    return to;
}
int memcmp(const void* a, const void* b, size_t n) {
    /* Bytes compare as unsigned, so 0x80 ranks above 0x7F. */
    const unsigned char *x = a, *y = b;
    for (size_t i = 0; i < n; i++)
        if (x[i] != y[i]) return x[i] - y[i];
    return 0;
}
void* memchr(const void* p, int c, size_t n) {
    const unsigned char* s = p;
    for (size_t i = 0; i < n; i++)
        if (s[i] == (unsigned char)c) return (void*)(s + i);
    return 0;
}
size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}
int strcmp(const char* a, const char* b) {
    /* Stops at the first difference or at the end of a. If b is longer, its next character is
       taken from 0 and the result is negative. */
    while (*a && *a == *b) { a++; b++; }
    return (unsigned char)*a - (unsigned char)*b;
}
int strncmp(const char* a, const char* b, size_t n) {
    /* Running out of n counts as equal, and with n 0 neither string is read; strstr relies on this
       for an empty needle. */
    for (; n; n--, a++, b++) {
        if (*a != *b || !*a) return (unsigned char)*a - (unsigned char)*b;
    }
    return 0;
}
char* strcpy(char* to, const char* from) {
    char* d = to;
    while ((*d++ = *from++)) {}
    return to;
}
char* strncpy(char* to, const char* from, size_t n) {
    size_t i = 0;
    for (; i < n && from[i]; i++) to[i] = from[i];
    /* Shorter text is filled up to n with zeros. If from has n characters or more, nothing is left
       to fill and to gets no terminator. */
    for (; i < n; i++) to[i] = 0;
    return to;
}
char* strcat(char* to, const char* from) {
    strcpy(to + strlen(to), from);
    return to;
}
char* strncat(char* to, const char* from, size_t n) {
    /* A terminator follows the copied characters in each case, so to needs room for its own text,
       n more characters and one byte. */
    char* d = to + strlen(to);
    while (n-- && *from) *d++ = *from++;
    *d = 0;
    return to;
}
char* strchr(const char* s, int c) {
    for (;; s++) {
        /* Testing for the match before the end lets a search for 0 return the terminator's
           position. */
        if (*s == (char)c) return (char*)s;
        if (!*s) return 0;
    }
}
char* strrchr(const char* s, int c) {
    const char* last = 0;
    for (;; s++) {
        if (*s == (char)c) last = s;
        if (!*s) return (char*)last;
    }
}
char* strstr(const char* haystack, const char* needle) {
    const size_t n = strlen(needle);
    for (; *haystack; haystack++)
        if (!strncmp(haystack, needle, n)) return (char*)haystack;
    /* An empty needle matches at once inside the loop, except in an empty haystack, where the loop
       never runs and this line returns its start. */
    return n ? 0 : (char*)haystack;
}
char* strdup(const char* s) {
    char* copy = malloc(strlen(s) + 1);
    return copy ? strcpy(copy, s) : 0;
}

/* ---- allocation: first fit over a static heap, blocks with a size header --------------------------- */

#define HEAP_BYTES (1 << 20)
/* Headers and payload sizes are multiples of 16, so this alignment carries over to each payload. */
static unsigned char heap[HEAP_BYTES] __attribute__((aligned(16)));
/* Bytes cut from the heap so far. It only grows: freed blocks go to free_list and not back below
   this mark. */
static size_t heap_top;
struct Block {
    size_t size;  /* of the payload */
    struct Block* next_free;
    /* Brings the header to 16 bytes where pointers and size_t take 4. */
    size_t pad[2];
};
/* The block freed last comes first. Neighbouring blocks are not joined, so two freed blocks of 16
   bytes cannot serve a request for 32. */
static struct Block* free_list;

/* Takes the first freed block that is large enough and only then cuts a new one from the heap. A
   reused block is handed out whole and keeps its size, so a request for 16 bytes may hold on to
   64. */
void* malloc(size_t size) {
    /* Rounds up to the next multiple of 16: 20 becomes 32, and 0 stays 0, which gives a block with
       a header only. */
    size = (size + 15) & ~(size_t)15;
    /* link is the address of the pointer that leads to the block, so the head and later blocks are
       unlinked by the same assignment. */
    for (struct Block** link = &free_list; *link; link = &(*link)->next_free) {
        if ((*link)->size >= size) {
            struct Block* b = *link;
            *link = b->next_free;
            return b + 1;
        }
    }
    if (size > HEAP_BYTES - heap_top - sizeof(struct Block)) return 0;
    struct Block* b = (struct Block*)(heap + heap_top);
    b->size = size;
    heap_top += sizeof(struct Block) + size;
    return b + 1;
}
void free(void* p) {
    if (!p) return;
    /* The header lies directly before the payload, so p must be a pointer that malloc gave out.
       Freeing it twice would link the block to itself. */
    struct Block* b = (struct Block*)p - 1;
    b->next_free = free_list;
    free_list = b;
}
void* calloc(size_t count, size_t size) {
    void* p = malloc(count * size);
    /* The clearing is needed for blocks from free_list, which still hold their former contents. */
    return p ? memset(p, 0, count * size) : 0;
}
void* realloc(void* p, size_t size) {
    if (!p) return malloc(size);
    const size_t old = ((struct Block*)p - 1)->size;
    /* A block that is large enough stays where it is with its full size, so shrinking gives no
       memory back. */
    if (old >= size) return p;
    /* If this fails, the old block is neither copied nor freed: the caller gets null and still
       owns p. */
    void* q = malloc(size);
    if (q) {
        memcpy(q, p, old);
        free(p);
    }
    return q;
}

/* ---- integers, sorting, ending ---------------------------------------------------------------------- */

int abs(int x) { return x < 0 ? -x : x; }
long labs(long x) { return x < 0 ? -x : x; }
long long llabs(long long x) { return x < 0 ? -x : x; }

long strtol(const char* s, char** end, int base) {
    while (*s == ' ' || *s == '\t' || *s == '\n') s++;
    int negative = 0;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    /* Base 0 goes by the prefix: 0x1F is read as hexadecimal 31, 017 as octal 15 and 17 as
       decimal. The octal 0 need not be skipped, as it is a digit that adds nothing. */
    if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) { s += 2; base = 16; }
    else if (base == 0 && s[0] == '0') base = 8;
    else if (base == 0) base = 10;
    long value = 0;
    for (;; s++) {
        int d = *s >= '0' && *s <= '9' ? *s - '0' : *s >= 'a' && *s <= 'z' ? *s - 'a' + 10
              : *s >= 'A' && *s <= 'Z' ? *s - 'A' + 10 : 99;
        /* 99 is above the largest base, 36, so other characters end the number, as does a digit
           too large for the base, such as 8 in octal. */
        if (d >= base) break;
        value = value * base + d;
    }
    if (end) *end = (char*)s;
    return negative ? -value : value;
}
int atoi(const char* s) { return (int)strtol(s, 0, 10); }

/* Insertion sort: each element is swapped downward while the one before it compares greater. Equal
   elements are not swapped and keep their order. The time grows with the square of count. */
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    unsigned char* a = base;
    for (size_t i = 1; i < count; i++)
        for (size_t j = i; j > 0 && compare(a + (j - 1) * size, a + j * size) > 0; j--)
            for (size_t k = 0; k < size; k++) {
                /* The element type is unknown here, so the two neighbours are exchanged byte by
                   byte. */
                unsigned char t = a[(j - 1) * size + k];
                a[(j - 1) * size + k] = a[j * size + k];
                a[j * size + k] = t;
            }
}

void exit(int code) {
    /* The system call knows nothing of the buffer; without this flush a last line with no newline
       would be lost. */
    fflush(stdout);
    kit_sys_exit(code);
}

void abort(void) {
    fflush(stdout);
    /* The newline makes fputc flush, so the message is out before the program ends. */
    fputs("abort\n", stdout);
    kit_sys_exit(134);
}

/* ---- start and the system calls -------------------------------------------------------------------- */

int main(void);

/* The program's entry point. Nothing waits for a return from here, so main's result goes to exit. */
void _start(void) { exit(main()); }

#if _MIPS_SIM == _ABIN32
/* Linux on MIPS numbers its system calls from 6000 for n32 and from 4000 for o32, so the same two
   calls need different numbers. */
#define SYS_WRITE 6001
#define SYS_EXIT 6058
#else
#define SYS_WRITE 4004
#define SYS_EXIT 4001
#endif

void kit_sys_write(const char* bytes, int count) {
    /* The kernel takes the call number in $2 and the arguments from $4 on, hence the variables
       tied to registers. Descriptor 1 is standard output. */
    register long a0 __asm__("$4") = 1;
    register const char* a1 __asm__("$5") = bytes;
    register long a2 __asm__("$6") = count;
    register long v0 __asm__("$2") = SYS_WRITE;
    /* The listed registers may change during the call, so the compiler must keep nothing in them.
       "memory" makes it finish its stores to the buffer first. */
    __asm__ volatile("syscall" : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2)
                     : : "memory", "$3", "$7", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25");
}

void kit_sys_exit(int code) {
    register long a0 __asm__("$4") = code;
    register long v0 __asm__("$2") = SYS_EXIT;
    __asm__ volatile("syscall" : "+r"(v0), "+r"(a0) : : "memory");
    /* Keeps the promise of noreturn to the compiler, which puts no return here. */
    for (;;) {}
}
