// Messages assembled from parts. A PacketEntity holds at most one component
// of each kind; its class has one fixed list of codecs, and each codec
// writes its component into the JSON object and reads it back:
//   BasicCodec             the header (with "nickname")
//   MessageCodec<T>        a payload T under "message"
//   ContentCollectionCodec the shared folders under "contents"
// Codecs and codec lists are shared and hold no state of a message.
#pragma once

#include "app/transfer/message/content_collection_record.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PacketComponent {
public:
    virtual ~PacketComponent() = default;
};

class PacketEntity;

class PacketCodec {
public:
    using Json = nlohmann::ordered_json;
    virtual ~PacketCodec() = default;
    /// Writes the component (made with its initial values when missing).
    virtual void encode(const PacketEntity &entity, Json &map) const = 0;
    /// Reads the component from the map; throws MessageFormatError.
    virtual void decode(PacketEntity &entity, const Json &map) const = 0;
};

/// A codec of one component kind.
template <typename C>
class PacketCodecOf : public PacketCodec {
public:
    /// The entity's component, made with the codec's initial values when it
    /// has none yet.
    virtual C &component(const PacketEntity &entity) const = 0;
};

class PacketEntity {
public:
    using Json = nlohmann::ordered_json;
    using Codecs = std::vector<const PacketCodec *>;

    virtual ~PacketEntity() = default;
    PacketEntity(PacketEntity &&) = default;
    PacketEntity &operator=(PacketEntity &&) = default;

    /// The first component of kind C; when there is none, one made by
    /// `make` is added and returned. Components only come in this way, so
    /// there is never more than one of a kind. An unset component counts as
    /// present with its initial values, so this works on a const entity too.
    template <typename C, typename Make>
    C &get(Make make) const {
        for (const auto &c : _components) {
            if (auto *found = dynamic_cast<C *>(c.get())) {
                return *found;
            }
        }
        std::unique_ptr<C> made = make();
        C &ref = *made;
        _components.push_back(std::move(made));
        return ref;
    }

    std::size_t componentCount() const { return _components.size(); }
    const Codecs &codecs() const { return *_codecs; }

    /// Every codec of the class, in list order, writes into a new object.
    Json toJson() const;

protected:
    explicit PacketEntity(const Codecs &codecs) : _codecs(&codecs) {}
    /// Every codec, in list order, reads from the map. Used by fromJson.
    void decodeAll(const Json &map);

private:
    const Codecs *_codecs;
    mutable std::vector<std::unique_ptr<PacketComponent>> _components;
};

/// The header of a codec-built message.
class BasicComponent : public PacketComponent {
public:
    qint64 msgVer = 1;
    QString version = QStringLiteral("1");
    std::optional<QString> msgId;
    std::optional<QString> packetId;
    std::optional<QString> msgType;
    std::optional<QString> from;
    std::optional<QString> to;
    std::optional<QString> nickname;

    /// Makes this the header of a new contents_session: one new uuid as
    /// both msg_id and packet_id, no nickname.
    void newPacket(const QString &from, const QString &to);
};

class BasicCodec : public PacketCodecOf<BasicComponent> {
public:
    static const BasicCodec &shared();

    BasicComponent &component(const PacketEntity &entity) const override;
    /// packet_id, version, from, to, msg_type, msg_ver, msg_id, nickname;
    /// unset values as JSON null.
    void encode(const PacketEntity &entity, Json &map) const override;
    void decode(PacketEntity &entity, const Json &map) const override;
};

template <typename T>
class MessageComponent : public PacketComponent {
public:
    std::optional<T> message;
};

/// A payload of type T under "message". On reading, a text is decoded as
/// JSON first; a value that is not an object (and not a text) leaves the
/// component without payload; a text holding anything but an object, or an
/// object that T's reader rejects, fails.
template <typename T>
class MessageCodec : public PacketCodecOf<MessageComponent<T>> {
public:
    using Json = nlohmann::ordered_json;
    using ReadFunction = std::function<T(const Json &)>;

    explicit MessageCodec(ReadFunction read) : _read(std::move(read)) {}

    MessageComponent<T> &component(const PacketEntity &entity) const override {
        return entity.get<MessageComponent<T>>([] { return std::make_unique<MessageComponent<T>>(); });
    }

    void encode(const PacketEntity &entity, Json &map) const override {
        const auto &payload = component(entity).message;
        map["message"] = payload ? payload->toJson() : Json(nullptr);
    }

    void decode(PacketEntity &entity, const Json &map) const override {
        const auto it = map.find("message");
        if (it == map.end()) {
            return;
        }
        if (it->is_string()) {
            Json parsed = decodeText(*it);
            component(entity).message = _read(parsed);
        } else if (it->is_object()) {
            component(entity).message = _read(*it);
        }
    }

private:
    static Json decodeText(const Json &text); // an object, or MessageFormatError
    ReadFunction _read;
};

namespace packet_entity_detail {
nlohmann::ordered_json decodeObjectText(const nlohmann::ordered_json &text);
}

template <typename T>
nlohmann::ordered_json MessageCodec<T>::decodeText(const Json &text) {
    return packet_entity_detail::decodeObjectText(text);
}

class ContentCollectionComponent : public PacketComponent {
public:
    std::vector<ContentCollectionRecord> records;
};

/// The shared folders under "contents", always a JSON array.
class ContentCollectionCodec : public PacketCodecOf<ContentCollectionComponent> {
public:
    static const ContentCollectionCodec &shared();

    ContentCollectionComponent &component(const PacketEntity &entity) const override;
    void encode(const PacketEntity &entity, Json &map) const override;
    void decode(PacketEntity &entity, const Json &map) const override;
};
