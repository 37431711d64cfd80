#include "app/base/enumerated.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace {
std::string className(const Enumerated &e) {
    const char *mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}
} // namespace

int Enumerated::compareTo(const Enumerated &other) const {
    if (typeid(*this) != typeid(other)) {
        throw EnumeratedTypeError("cannot compare an Enumerated of class " + className(*this) + " with one of class " +
                                  className(other));
    }
    // QString::compare compares UTF-16 code units; the first difference
    // decides and a proper prefix sorts first.
    const int c = _value.compare(other._value, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool Enumerated::equals(const Enumerated &other) const {
    return typeid(*this) == typeid(other) && _value == other._value;
}

size_t Enumerated::hash(size_t seed) const noexcept {
    return qHashMulti(seed, typeid(*this).hash_code(), _value);
}

QDebug operator<<(QDebug debug, const Enumerated &e) {
    QDebugStateSaver saver(debug);
    debug.nospace() << e.value();
    return debug;
}
