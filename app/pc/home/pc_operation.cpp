#include "app/pc/home/pc_operation.h"

#include "app/common/async.h"
#include "app/utility/shell.h"

void PcOperation::settingButtonTapped() {
    detach(Shell::createWindow(QStringLiteral("settings"), QStringLiteral("Setting"), 685, 490,
                               {QStringLiteral("--route"), QStringLiteral("/settings")}, false),
           QStringLiteral("PcOperation settingButtonTapped"));
}

void PcOperation::showUpdateAlert() {
    detach(Shell::createWindow(QStringLiteral("update"), QStringLiteral("Update"), 427, 180,
                               {QStringLiteral("--route"), QStringLiteral("/update")}, true),
           QStringLiteral("PcOperation showUpdateAlert"));
}
