// Marks a place where a caught error is dropped on purpose (a message body or
// an identifier that is not JSON, a zip error while a backup archive is
// being finished). It has no effect: no log line, no state change, no error.
#pragma once

void assertFalse();
