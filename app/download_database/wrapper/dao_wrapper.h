// The base of the downloader database's queued stores: the database's
// runner, on which every operation of the wrapped plain store runs.
#pragma once

#include "app/common/dao_wrapper_mixin.h"
#include "app/common/task_runner.h"

class DaoWrapper : public DaoWrapperMixin {
public:
    explicit DaoWrapper(TaskRunner &runner) : _runner(runner) {}

protected:
    TaskRunner &runner() const { return _runner; }

private:
    TaskRunner &_runner;
};
