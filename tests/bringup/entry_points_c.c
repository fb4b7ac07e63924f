/* The plain entry points called from C: the header compiles as C and the
 * names link unmangled. */
#include <quixlibhelper/tarnlibhelper_c.h>

int quix_bringup_call_entry_points_from_c(void) {
    EXTERN_C_TARNLIBHELPER_Assert("from_c", "entry_points_c.c", 7, "raised from C");
    EXTERN_C_TARNLIBHELPER_Trace("entry_points_c.c", 8, 1, "traced from C");
    return EXTERN_C_TARNLIBHELPER_ShouldTrace(1, "entry_points_c") ? 1 : 0;
}
