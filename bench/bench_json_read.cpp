// Reading control-link JSON bodies of hostile and of large valid shapes:
// time per MiB and peak heap of JsonRead::parseText, side by side with
// nlohmann's plain parse into an ordered document (the reader we had before:
// quadratic in the keys of one object), into a std::map document, and its
// bare syntax check (no document at all), over the same text.
//
//   bench_json_read [--previous]   (--previous also times the old reader on
//                                   100,000 keys, about 15 s; at the ceiling
//                                   it would take tens of minutes)
#include "app/transfer/message/content_notify_message.h"
#include "app/transfer/message/json_read.h"
#include "tests/transfer/heap_meter.h"
#include "tests/transfer/json_shapes.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct Run {
    double ms = 0;
    double peakMiB = 0;
    std::string outcome;
};

Run measure(const std::function<std::string()> &work) {
    heap_meter::resetPeak();
    const long long before = heap_meter::current();
    const auto start = std::chrono::steady_clock::now();
    Run run;
    run.outcome = work();
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = double(heap_meter::peak() - before) / (1024.0 * 1024.0);
    return run;
}

enum class Previous { run, onRequest, never };

void row(const char *shape, const QByteArray &text, Previous previousMode, bool runPrevious,
         const std::function<std::string(const JsonRead::Json &)> &use = {}) {
    const bool previousIsQuadratic = previousMode != Previous::run;
    runPrevious = previousMode == Previous::run || (previousMode == Previous::onRequest && runPrevious);
    const std::string_view view(text.constData(), std::size_t(text.size()));
    const double mib = double(text.size()) / (1024.0 * 1024.0);

    std::optional<JsonRead::Json> parsed;
    const Run ours = measure([&]() -> std::string {
        try {
            parsed = JsonRead::parseText(view);
            return parsed ? "read" : "not JSON";
        } catch (const JsonLimitError &) {
            return "refused (bound)";
        }
    });
    Run reading;
    if (parsed && use) {
        reading = measure([&] { return use(*parsed); });
    }
    parsed.reset();
    const Run syntax = measure([&] { return nlohmann::json::accept(view) ? std::string("ok") : std::string("bad"); });
    const Run stdmap = measure([&] {
        auto v = nlohmann::json::parse(view, nullptr, false);
        return v.is_discarded() ? std::string("bad") : std::string("ok");
    });
    Run previous;
    if (!previousIsQuadratic || runPrevious) {
        previous = measure([&] {
            auto v = nlohmann::ordered_json::parse(view, nullptr, false);
            return v.is_discarded() ? std::string("bad") : std::string("ok");
        });
    }

    std::printf("%-34s %7.2f  %-16s %8.1f %8.1f %8.1f %6.1fx  %8.1f %8.1f  ", shape, mib, ours.outcome.c_str(), ours.ms,
                ours.ms / mib, ours.peakMiB, ours.peakMiB / mib, syntax.ms, stdmap.ms);
    if (!previousIsQuadratic || runPrevious) {
        std::printf("%10.1f %8.1f\n", previous.ms, previous.peakMiB);
    } else {
        std::printf("%10s %8s\n", "(minutes)", "-");
    }
    std::printf("%-34s %7s  ours/syntax %.2f, ours/std::map %.2f%s\n", "", "", ours.ms / syntax.ms,
                ours.ms / stdmap.ms,
                (!previousIsQuadratic || runPrevious) ? (", ours/previous " + std::to_string(ours.ms / previous.ms)).c_str()
                                                      : "");
    if (use && !reading.outcome.empty()) {
        std::printf("%-34s %7s  then the message reader: %s in %.1f ms (%.1f ms/MiB), peak %.1f MiB more\n", "", "",
                    reading.outcome.c_str(), reading.ms, reading.ms / mib, reading.peakMiB);
    }
}

} // namespace

int main(int argc, char **argv) {
    const bool runPrevious = argc > 1 && std::strcmp(argv[1], "--previous") == 0;
    const qsizetype ceiling = 16 * 1024 * 1024;

    std::printf("%-34s %7s  %-16s %8s %8s %8s %7s  %8s %8s  %10s %8s\n", "shape", "MiB", "ours", "ms", "ms/MiB",
                "peakMiB", "peak/in", "syntax", "std::map", "previous", "peakMiB");

    auto folder = [](int files) {
        return QByteArray::fromStdString(json_shapes::folderMessage(files).dump());
    };
    auto readFolder = [](const JsonRead::Json &v) {
        const auto message = ContentNotifyMessage::fromJson(v);
        return "read, " + std::to_string(message.collection().records.size()) + " folder";
    };

    row("object of 20,000 keys", json_shapes::manyKeys(20000 * 13), Previous::run, runPrevious);
    row("object of 100,000 keys", json_shapes::manyKeys(100000 * 13), Previous::onRequest, runPrevious);
    row("object of long keys at the ceiling", json_shapes::manyKeys(ceiling, "key-of-a-longer-name-"),
        Previous::never, runPrevious);
    row("object of short keys at the ceiling", json_shapes::manyKeys(ceiling), Previous::never, runPrevious);
    row("object of keys to {} at the ceiling", json_shapes::manyKeys(ceiling, "k", "{}"), Previous::never, runPrevious);
    row("[{},{},...] at the bound", json_shapes::manyElements(3 * qsizetype(JsonRead::maxValues) - 2),
        Previous::run, runPrevious);
    row("[{},{},...] at the ceiling", json_shapes::manyElements(ceiling), Previous::run, runPrevious);
    row("[0,0,...] at the ceiling", json_shapes::manyElements(ceiling, "0"), Previous::run, runPrevious);
    row("folder of 20,000 files", folder(20000), Previous::run, runPrevious, readFolder);
    row("folder of 100,000 files", folder(100000), Previous::run, runPrevious, readFolder);
    return 0;
}
