// Values of the screens that the product's maker supplies: the product's web
// host, which names the pairing payloads and is the web site the screens
// open. Each has a built-in default; an installer or a test replaces them
// with set().
#pragma once

#include <QString>

struct ScreenSettings {
    /// Host of the pairing payloads and of the product's web site.
    QString webHost;

    static ScreenSettings defaults();
    /// The settings in force: the last ones given to set(), else the defaults.
    static const ScreenSettings &current();
    static void set(ScreenSettings settings);
    static void reset();

    /// "http://" + webHost: the product's web site.
    QString webSite() const;
};
