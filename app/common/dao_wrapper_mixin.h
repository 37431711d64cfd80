// The queueing mixin of the downloader database's wrapper. It behaves exactly
// like DAOQueue; the wrapper holds the runner and a plain store object.
#pragma once

#include "app/common/dao_queue.h"

class DaoWrapperMixin : public DAOQueue {};
