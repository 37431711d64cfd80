// The hotspot's name and pass phrase for the pairing screen.
#pragma once

#include "app/utility/ssid_algorithm.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class SsidGenerator {
public:
    virtual ~SsidGenerator() = default;
    virtual QCoro::Task<QString> generateSsid() = 0;
    virtual QCoro::Task<QString> generatePassword() = 0;
};

class AlgorithmSsidGenerator : public SsidGenerator {
public:
    explicit AlgorithmSsidGenerator(SsidHelper helper = SsidHelper());

    /// The stored name (registry "SSID_NAME_REGISTRY_KEY") when it is a
    /// non-empty text; else a new one from the computer name, stored (not
    /// waited for) and kept. Fails when the registry read or the computer
    /// name query fails.
    QCoro::Task<QString> generateSsid() override;
    /// The installation's pass phrase (InstallSettings); never fails, gives
    /// the empty text when the installation has none.
    QCoro::Task<QString> generatePassword() override;

    /// The name this generator made, if it made one.
    std::optional<QString> generated() const { return *_generated; }

private:
    static QCoro::Task<QString> make(SsidHelper helper, std::shared_ptr<std::optional<QString>> generated);

    SsidHelper _helper;
    std::shared_ptr<std::optional<QString>> _generated;
};
