// Reads arbitrary bytes as a post description of the video downloader. The
// reader may only refuse with MessageFormatError; a description it accepts
// must turn into rows, for every quality, that carry nothing of the text
// but web addresses, and every row must survive the trip through the
// stored row form.
#include "app/pc/download/download_model/res_downloader_data_model.h"
#include "app/pc/download/download_model/res_downloader_data_source.h"

#include <QStringList>
#include <QUuid>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkList(const ResDownloaderDataModel &post, const DownloadListModel &list) {
    check(list.models.size() == post.files.size());
    check(list.author.has_value() == post.author.has_value());
    for (const DownloadModel &m : list.models) {
        const QUuid id(m.file.id);
        check(!id.isNull() && id.version() == QUuid::Random);
        check(m.file.name.isEmpty() && m.file.path.isEmpty());
        check(m.data.url.isEmpty() || parseMediaAddress(m.data.url).has_value());
        check(m.selected && m.data.state == DownloadState::prepare && m.data.bytes == 0);

        DownloadModel stored = m;
        stored.selected = false;
        stored.data.speed = 0;
        const DownloadDBModel row = m.convertToDBModel();
        check(DownloadModel::from(row) == stored);
        check(DownloadModel::from(DownloadDBModel::fromJson(row.toJson())) == stored);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    qInstallMessageHandler(dropMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    ResDownloaderDataModel post;
    try {
        post = ResDownloaderDataModel::fromText(text);
    } catch (const MessageFormatError &) {
        return 0;
    }
    const ResDownloaderDataSource source = ResDownloaderDataSource::fromRemoteData(post);
    checkList(post, source.data);
    QStringList qualities{QString(), QStringLiteral("high"), QStringLiteral("middle"), QStringLiteral("low")};
    for (const ResDownloaderDataItemModel &item : post.files) {
        qualities.append(item.children.keys());
    }
    qualities.removeDuplicates();
    for (const QString &quality : qualities) {
        checkList(post, source.asDownloadListModel(quality));
    }
    return 0;
}
