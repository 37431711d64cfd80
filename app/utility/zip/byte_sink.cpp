#include "app/utility/zip/byte_sink.h"

QCoro::Task<> ByteSink::addStream(std::shared_ptr<ByteStream> stream) {
    for (;;) {
        std::optional<QByteArray> block;
        std::exception_ptr streamFailure;
        try {
            block = co_await stream->next();
        } catch (...) {
            streamFailure = std::current_exception();
        }
        if (streamFailure) {
            addError(streamFailure);
            std::rethrow_exception(streamFailure);
        }
        if (!block) {
            co_return;
        }
        add(std::move(*block));
        std::exception_ptr sinkFailure;
        try {
            co_await flush();
        } catch (...) {
            sinkFailure = std::current_exception();
        }
        if (sinkFailure) {
            co_await stream->cancel();
            std::rethrow_exception(sinkFailure);
        }
    }
}
