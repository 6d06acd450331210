/* The header's version macros against the version the build gives the
 * project (passed in as PROJECT_MAJOR, PROJECT_MINOR, PROJECT_PATCH). */
#include <stdio.h>

#include <trevanix.h>

int main(void) {
  if (TREVANIX_VERSION_MAJOR == PROJECT_MAJOR && TREVANIX_VERSION_MINOR == PROJECT_MINOR &&
      TREVANIX_VERSION_PATCH == PROJECT_PATCH)
    return 0;
  fprintf(stderr, "trevanix.h says %d.%d.%d, the project is %d.%d.%d\n", TREVANIX_VERSION_MAJOR,
          TREVANIX_VERSION_MINOR, TREVANIX_VERSION_PATCH, PROJECT_MAJOR, PROJECT_MINOR, PROJECT_PATCH);
  return 1;
}
