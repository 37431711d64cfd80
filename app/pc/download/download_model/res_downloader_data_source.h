// A parsed post together with the downloadable files made from it. The
// options dialog keeps it so that it can make the list again for another
// quality.
#pragma once

#include "app/pc/download/download_model/download_model.h"
#include "app/pc/download/download_model/res_downloader_data_model.h"

#include <optional>

struct ResDownloaderDataSource {
    ResDownloaderDataModel model;
    /// convert(model).
    DownloadListModel data;

    /// The post and its convert list.
    static ResDownloaderDataSource fromRemoteData(ResDownloaderDataModel model);

    /// One selected model per media item, in order, each with a new id, its
    /// own address and nothing downloaded yet; the post's author, if any.
    static DownloadListModel convert(const ResDownloaderDataModel &model);

    /// The list made again (new ids, every model selected) with, for each
    /// item that has a child of that quality, the child's address. An empty
    /// quality, or an item without that child, keeps the item's own address.
    DownloadListModel asDownloadListModel(const QString &quality) const;

    /// The model of one media item of a post of that check type, fetched
    /// from the item's own address.
    static DownloadModel convertFileModel(const ResDownloaderDataItemModel &item, const QString &checkType);
    static std::optional<DownloadAuthorModel> convertAuthor(const std::optional<ResDownloaderAuthorModel> &author);

    /// The source of a post's files by its check type (compared in lower case).
    static DownloadFileSource sourceOf(const QString &checkType);

private:
    static DownloadModel convertFileModel(const ResDownloaderDataItemModel &item, const QString &checkType,
                                          const std::optional<QUrl> &address);
};
