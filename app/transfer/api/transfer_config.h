// What a controller and its receiver share: the document factory that gives
// the receive folder and the temporary and final paths of received files.
#pragma once

#include "app/transfer/api/document_factory.h"

#include <memory>

struct TransferConfig {
    std::shared_ptr<DocumentFactory> documentFactory;
};
