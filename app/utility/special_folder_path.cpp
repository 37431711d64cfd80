#include "app/utility/special_folder_path.h"

#include "app/utility/shell.h"

QCoro::Task<std::optional<QString>> PlatformWindowsSpecialFolderPath::path() const {
    return Shell::specialFolderPath(*this);
}
