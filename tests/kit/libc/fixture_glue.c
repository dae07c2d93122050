/* The fixture programs' output functions on top of the C library, for running them through
 * differential.sh: test_main is their main, and each value they put is a line. */
#include <stdint.h>

#include "fixture.h"
#include "stdio.h"

int main(void) {
    test_main();
    return 0;
}

void test_put(uint32_t value) { printf("%08x\n", (unsigned)value); }
void test_put64(uint32_t hi, uint32_t lo) { printf("%08x%08x\n", (unsigned)hi, (unsigned)lo); }
void test_done(void) {}

/* Stands in for the console's counter; the recompiled run calls the program's shim. */
uint32_t osGetCount(void) {
    static uint32_t count;
    return count += 1000;
}
