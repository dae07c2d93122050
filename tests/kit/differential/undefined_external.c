/* Calls a function that no library defines: the program cannot be built, and
 * differential.sh must say so instead of crashing. */
#include <stdio.h>

int not_in_any_library(int value);

int main(void) {
    printf("%d\n", not_in_any_library(3));
    return 0;
}
