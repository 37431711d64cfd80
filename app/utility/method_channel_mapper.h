// A method channel that also answers the host's calls, from a table of
// handlers by method name.
#pragma once

#include "app/utility/method_channel.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

/// The elements of a call's list do not fit the handler's parameters.
class ChannelArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace channel_detail {

QString kindName(const QCborValue &value);
[[noreturn]] void wrongKind(qsizetype position, const char *expected, const QCborValue &value);
[[noreturn]] void wrongCount(qsizetype expected, qsizetype given);

// How one positional parameter is read from a channel value. The kinds are
// taken strictly: an integer is no floating-point number and vice versa.
template <typename T>
struct Parameter;

template <>
struct Parameter<QCborValue> {
    static QCborValue read(const QCborValue &v, qsizetype) { return v; }
};
template <>
struct Parameter<double> {
    static double read(const QCborValue &v, qsizetype i) {
        if (!v.isDouble()) wrongKind(i, "a floating-point number", v);
        return v.toDouble();
    }
};
template <>
struct Parameter<qint64> {
    static qint64 read(const QCborValue &v, qsizetype i) {
        if (!v.isInteger()) wrongKind(i, "an integer", v);
        return v.toInteger();
    }
};
template <>
struct Parameter<bool> {
    static bool read(const QCborValue &v, qsizetype i) {
        if (!v.isBool()) wrongKind(i, "a flag", v);
        return v.toBool();
    }
};
template <>
struct Parameter<QString> {
    static QString read(const QCborValue &v, qsizetype i) {
        if (!v.isString()) wrongKind(i, "a text", v);
        return v.toString();
    }
};
template <>
struct Parameter<QByteArray> {
    static QByteArray read(const QCborValue &v, qsizetype i) {
        if (!v.isByteArray()) wrongKind(i, "a byte array", v);
        return v.toByteArray();
    }
};
template <>
struct Parameter<QCborArray> {
    static QCborArray read(const QCborValue &v, qsizetype i) {
        if (!v.isArray()) wrongKind(i, "a list", v);
        return v.toArray();
    }
};
template <>
struct Parameter<QCborMap> {
    static QCborMap read(const QCborValue &v, qsizetype i) {
        if (!v.isMap()) wrongKind(i, "a map", v);
        return v.toMap();
    }
};
template <>
struct Parameter<QStringList> {
    static QStringList read(const QCborValue &v, qsizetype i) {
        if (!v.isArray()) wrongKind(i, "a list of texts", v);
        QStringList out;
        for (const QCborValue &e : v.toArray()) {
            if (!e.isString()) wrongKind(i, "a list of texts", v);
            out.append(e.toString());
        }
        return out;
    }
};

template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {
    using Value = T;
};

template <typename F, typename... Args, std::size_t... I>
decltype(auto) applyTo(F &f, const QCborArray &list, std::index_sequence<I...>) {
    return std::invoke(f, Parameter<std::decay_t<Args>>::read(list.at(qsizetype(I)), qsizetype(I))...);
}

template <typename... Args, typename F>
QCoro::Task<QCborValue> runTyped(F f, QCborArray list) {
    if (list.size() != qsizetype(sizeof...(Args))) {
        wrongCount(qsizetype(sizeof...(Args)), list.size());
    }
    using Result = std::invoke_result_t<F &, Args...>;
    auto indexes = std::index_sequence_for<Args...>();
    if constexpr (std::is_void_v<Result>) {
        applyTo<F, Args...>(f, list, indexes);
        co_return QCborValue(nullptr);
    } else if constexpr (IsTask<Result>::value) {
        using Value = typename IsTask<Result>::Value;
        Result task = applyTo<F, Args...>(f, list, indexes);
        if constexpr (std::is_void_v<Value>) {
            co_await task;
            co_return QCborValue(nullptr);
        } else {
            Value value = co_await task;
            co_return QCborValue(std::move(value));
        }
    } else {
        co_return QCborValue(applyTo<F, Args...>(f, list, indexes));
    }
}

} // namespace channel_detail

class MethodChannelMapper : public MethodChannel {
public:
    /// A handler gets the elements of the call's list and answers a value
    /// (later, if it has to wait).
    using Handler = std::function<QCoro::Task<QCborValue>(QCborArray arguments)>;

    explicit MethodChannelMapper(QString name, HostMessenger *messenger = HostMessenger::current());
    ~MethodChannelMapper() override;

    /// Puts the handler into the table under the name (replacing an earlier one).
    void set(const QString &method, Handler handler);
    bool has(const QString &method) const;

    /// Runs the dispatcher for a call made inside the instance; the result
    /// is what the host would get (an error reply fails with HostCallError).
    QCoro::Task<QCborValue> call(const QString &method, QCborValue argument = QCborValue(nullptr));

    /// Wraps a function of typed positional parameters as a handler: the
    /// list must hold exactly as many elements, each of the parameter's kind
    /// (QCborValue takes any). The function may return nothing, a value that
    /// converts to QCborValue, or a task of either.
    template <typename... Args, typename F>
    static Handler handler(F f) {
        return [f = std::move(f)](QCborArray list) mutable {
            return channel_detail::runTyped<Args...>(f, std::move(list));
        };
    }

private:
    QCoro::Task<QCborValue> _onMethodCall(QString method, QCborValue argument);

    std::vector<std::pair<QString, Handler>> _handlers; // insertion order
};
