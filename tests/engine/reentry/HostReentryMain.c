/* The table of HostReentry.c in a C host on libqe.so; exits with 1 when a check failed. */
#include "HostReentry.h"

#include <stdio.h>

static void Print(const char* message)
{
    fprintf(stderr, "%s\n", message);
}

int main(void)
{
    const int failures = QETestHostReentry(Print);
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
