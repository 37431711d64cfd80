#include "app/utility/syscommand.h"

#include "app/utility/shell.h"

void PlatformWindowsSYSCOMMAND::send() const {
    Shell::syscommand(_code);
}
