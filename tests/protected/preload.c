/* A library the dynamic loader runs before the program it is preloaded into:
 * it leaves the file MARKER (given when it is built), so a test sees whether
 * the loader took it. */
#include <stdio.h>

__attribute__((constructor)) static void mark(void) {
  FILE *marker = fopen(MARKER, "w");
  if (marker) fclose(marker);
}
