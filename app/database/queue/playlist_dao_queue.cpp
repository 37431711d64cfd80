#include "app/database/queue/playlist_dao_queue.h"

QCoro::Task<qint64> PlaylistDAOQueue::save(PlaylistModel model) {
    auto operation = [dao = PlaylistDAO(*this), model] { return dao.save(model); };
    return createCompleter(_runner, std::move(operation));
}

QCoro::Task<std::optional<PlaylistModel>> PlaylistDAOQueue::load(QString name) {
    auto operation = [dao = PlaylistDAO(*this), name] { return dao.load(name); };
    return createCompleter(_runner, std::move(operation));
}
