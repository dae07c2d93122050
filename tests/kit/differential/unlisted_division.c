/* A division by zero that the qemu table does not list: qemu and the module (which computes
 * the VR4300's result) disagree, and differential.sh reports where. */
#include <stdint.h>
#include <stdio.h>

int main(void) {
    volatile int32_t a = 7, zero = 0;
    int32_t lo;
    __asm__ volatile("div $0, %1, %2\n\tmflo %0" : "=r"(lo) : "r"(a), "r"(zero));
    printf("before\n%08x\nafter\n", (unsigned)lo);
    return 0;
}
