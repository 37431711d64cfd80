#include "app/pc/download/download_model/res_downloader_data_source.h"

#include <QUuid>

namespace {

QString addressText(const std::optional<QUrl> &address) {
    return address ? address->toString(QUrl::FullyEncoded) : QString();
}

} // namespace

ResDownloaderDataSource ResDownloaderDataSource::fromRemoteData(ResDownloaderDataModel model) {
    DownloadListModel data = convert(model);
    return ResDownloaderDataSource{std::move(model), std::move(data)};
}

DownloadListModel ResDownloaderDataSource::convert(const ResDownloaderDataModel &model) {
    DownloadListModel list;
    list.models.reserve(model.files.size());
    for (const ResDownloaderDataItemModel &item : model.files) {
        list.models.append(convertFileModel(item, model.checkType));
    }
    list.author = convertAuthor(model.author);
    return list;
}

DownloadListModel ResDownloaderDataSource::asDownloadListModel(const QString &quality) const {
    DownloadListModel list;
    list.models.reserve(model.files.size());
    for (const ResDownloaderDataItemModel &item : model.files) {
        std::optional<QUrl> address = item.url;
        if (!quality.isEmpty()) {
            if (const auto child = item.children.constFind(quality); child != item.children.cend()) {
                address = child->url;
            }
        }
        list.models.append(convertFileModel(item, model.checkType, address));
    }
    list.author = convertAuthor(model.author);
    return list;
}

DownloadModel ResDownloaderDataSource::convertFileModel(const ResDownloaderDataItemModel &item,
                                                        const QString &checkType) {
    return convertFileModel(item, checkType, item.url);
}

DownloadModel ResDownloaderDataSource::convertFileModel(const ResDownloaderDataItemModel &item,
                                                        const QString &checkType,
                                                        const std::optional<QUrl> &address) {
    DownloadModel model;
    model.file.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (item.thumbnail) {
        model.file.cover.url = *item.thumbnail;
    } else if (item.type == QLatin1String("image")) {
        model.file.cover.url = addressText(item.url);
    }
    model.file.source = sourceOf(checkType);
    model.file.fileType = DownloadFileType(item.type);
    model.file.media.duration = item.duration;
    model.data.state = DownloadState::prepare;
    model.data.url = addressText(address);
    model.selected = true;
    return model;
}

std::optional<DownloadAuthorModel>
ResDownloaderDataSource::convertAuthor(const std::optional<ResDownloaderAuthorModel> &author) {
    if (!author) {
        return std::nullopt;
    }
    return DownloadAuthorModel{author->userName, CoverModel{author->avator}};
}

DownloadFileSource ResDownloaderDataSource::sourceOf(const QString &checkType) {
    const QString lower = checkType.toLower();
    if (lower == QLatin1String("instagram")) {
        return DownloadFileSource::instagram;
    }
    if (lower == QLatin1String("facebook")) {
        return DownloadFileSource::facebook;
    }
    return DownloadFileSource::other;
}
