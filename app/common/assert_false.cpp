#include "app/common/assert_false.h"

void assertFalse() {
    // Deliberately empty: a place to set a breakpoint when hunting a dropped
    // error. Nothing is recorded.
}
