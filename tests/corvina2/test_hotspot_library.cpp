// The shared library as the host loads it: the eight exports, their results
// before and after a start, and the SSID and passphrase as Native Wi-Fi
// (here the Linux stand-in) keeps them.
#include "corvina2/corvina2.h"

#include <QtTest>

#include <dlfcn.h>
#include <cstdlib>
#include <string>

namespace {
using Text = std::u16string;

struct Library {
    void *handle = nullptr;
    HotspotHandle(CORVINA2_CALL *create)() = nullptr;
    void(CORVINA2_CALL *destroy)(HotspotHandle) = nullptr;
    const HotspotChar *(CORVINA2_CALL *getPassphrase)(HotspotHandle) = nullptr;
    const HotspotChar *(CORVINA2_CALL *getSsid)(HotspotHandle) = nullptr;
    int32_t(CORVINA2_CALL *setPassphrase)(HotspotHandle, const HotspotChar *) = nullptr;
    int32_t(CORVINA2_CALL *setSsid)(HotspotHandle, const HotspotChar *) = nullptr;
    int32_t(CORVINA2_CALL *start)(HotspotHandle) = nullptr;
    int32_t(CORVINA2_CALL *stop)(HotspotHandle) = nullptr;
};

template <typename Fn>
bool resolve(void *lib, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(dlsym(lib, name));
    return *fn != nullptr;
}

Text text(const HotspotChar *p) { return p ? Text(p) : Text(u"<null>"); }
} // namespace

class TestHotspotLibrary : public QObject {
    Q_OBJECT
    Library lib;

    // A fresh object per case, destroyed afterwards.
    HotspotHandle h = nullptr;

private slots:
    void initTestCase() {
        unsetenv("CORVINA2_HOSTED_INTERFACE");
        lib.handle = dlopen(CORVINA2_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(lib.handle, dlerror());
        QVERIFY(resolve(lib.handle, "HotspotCreate", &lib.create));
        QVERIFY(resolve(lib.handle, "HotspotDestroy", &lib.destroy));
        QVERIFY(resolve(lib.handle, "HotspotGetPassphrase", &lib.getPassphrase));
        QVERIFY(resolve(lib.handle, "HotspotGetSSID", &lib.getSsid));
        QVERIFY(resolve(lib.handle, "HotspotSetPassphrase", &lib.setPassphrase));
        QVERIFY(resolve(lib.handle, "HotspotSetSSID", &lib.setSsid));
        QVERIFY(resolve(lib.handle, "HotspotStart", &lib.start));
        QVERIFY(resolve(lib.handle, "HotspotStop", &lib.stop));
        // Only the C interface leaves the library.
        QVERIFY(!dlsym(lib.handle, "_ZN10DHCPServer5CloseEv"));
        QVERIFY(!dlsym(lib.handle, "_ZN7Hotspot5StartEv"));
    }
    void init() {
        unsetenv("CORVINA2_HOSTED_INTERFACE");
        h = lib.create();
        QVERIFY(h);
    }
    void cleanup() {
        lib.destroy(h);
        h = nullptr;
        unsetenv("CORVINA2_HOSTED_INTERFACE");
    }

    void newObjectHasEmptyTexts() {
        QCOMPARE(text(lib.getSsid(h)), Text());
        QCOMPARE(text(lib.getPassphrase(h)), Text());
        lib.destroy(nullptr);  // does nothing
    }

    void setsBeforeStartAreKept() {
        QCOMPARE(lib.setSsid(h, u"Pellandor-4F2A"), 1);
        QCOMPARE(lib.setPassphrase(h, u"k3y-phrase"), 1);
        QCOMPARE(text(lib.getSsid(h)), Text(u"Pellandor-4F2A"));
        QCOMPARE(text(lib.getPassphrase(h)), Text(u"k3y-phrase"));
        QCOMPARE(lib.setSsid(h, nullptr), 1);
        QCOMPARE(text(lib.getSsid(h)), Text());
    }

    void stopWithoutStartFails() { QCOMPARE(lib.stop(h), 0); }

    void startWithoutHostedNetworkFails() {
        lib.setSsid(h, u"Pellandor");
        QCOMPARE(lib.start(h), 0);
        QCOMPARE(lib.stop(h), 0);  // no Wi-Fi handle was opened
        QCOMPARE(text(lib.getSsid(h)), Text(u"Pellandor"));
    }

    void startOnMissingInterfaceFails() {
        setenv("CORVINA2_HOSTED_INTERFACE", "nosuchif0", 1);
        QCOMPARE(lib.start(h), 0);
    }

    void nullHandleFailsQuietly() {
        QCOMPARE(lib.setSsid(nullptr, u"x"), 0);
        QCOMPARE(lib.start(nullptr), 0);
        QCOMPARE(lib.stop(nullptr), 0);
        QVERIFY(!lib.getSsid(nullptr));
    }

    // The loopback interface as the hosted network: the network "starts",
    // but a loopback adapter never counts, so no DHCP server is found.
    void startWithoutAdapterThenStop() {
        setenv("CORVINA2_HOSTED_INTERFACE", "lo", 1);
        lib.setSsid(h, u"Pellandor");
        lib.setPassphrase(h, u"k3y-phrase");
        QCOMPARE(lib.start(h), 0);
        QCOMPARE(lib.stop(h), 1);  // force-stops and gives its result
    }

    void ssidReadBack_data() {
        QTest::addColumn<Text>("given");
        QTest::addColumn<Text>("readBack");
        QTest::newRow("short") << Text(u"Pellandor") << Text(u"Pellandor");
        QTest::newRow("exactly 32") << Text(u"0123456789abcdef0123456789ABCDEF")
                                    << Text(u"0123456789abcdef0123456789ABCDEF");
        QTest::newRow("40 cut to 32") << Text(u"0123456789abcdef0123456789ABCDEFghijklmn")
                                      << Text(u"0123456789abcdef0123456789ABCDEF");
        QTest::newRow("non-ASCII") << Text(u"Caf\u00e9 \u2615 \U0001F4F1") << Text(u"Caf\u00e9 \u2615 \U0001F4F1");
        // 31 ASCII bytes and a two-byte character: the cut at 32 bytes halves it.
        QTest::newRow("cut inside a character") << Text(u"0123456789abcdef0123456789ABCDE\u00e9")
                                                << Text(u"0123456789abcdef0123456789ABCDE\ufffd");
    }
    void ssidReadBack() {
        QFETCH(Text, given);
        QFETCH(Text, readBack);
        setenv("CORVINA2_HOSTED_INTERFACE", "lo", 1);
        QCOMPARE(lib.setSsid(h, given.c_str()), 1);
        lib.start(h);  // opens the Wi-Fi handle and applies the settings
        QCOMPARE(text(lib.getSsid(h)), readBack);
        // With the handle open a set applies at once.
        QCOMPARE(lib.setSsid(h, u"Next"), 1);
        QCOMPARE(text(lib.getSsid(h)), Text(u"Next"));
    }

    void passphraseReadBack() {
        setenv("CORVINA2_HOSTED_INTERFACE", "lo", 1);
        lib.setPassphrase(h, u"first-phrase");
        lib.start(h);
        QCOMPARE(text(lib.getPassphrase(h)), Text(u"first-phrase"));
        QCOMPARE(lib.setPassphrase(h, u"second-phrase"), 1);
        QCOMPARE(text(lib.getPassphrase(h)), Text(u"second-phrase"));
    }
};

QTEST_APPLESS_MAIN(TestHotspotLibrary)
#include "test_hotspot_library.moc"
