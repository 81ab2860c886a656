/* The table of host functions that call back into the engine (HostReentry.c). */
#ifndef HOST_REENTRY_H
#define HOST_REENTRY_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs every case in physics-only runs of its own; each failed check goes to `report`. The number of failed
   checks. */
int QETestHostReentry(void (*report)(const char* message));

#ifdef __cplusplus
}
#endif

#endif
