// The eight C exports. Each turns a failure (an exception included) into its
// 0 or null result; nothing escapes into the caller.
#include "corvina2/corvina2.h"
#include "corvina2/hotspot.h"

#include <new>

namespace {
Hotspot *FromHandle(HotspotHandle handle) { return static_cast<Hotspot *>(handle); }
WideText TextOf(const HotspotChar *text) { return text ? WideText(text) : WideText(); }
} // namespace

extern "C" {

HotspotHandle CORVINA2_CALL HotspotCreate(void) {
    try {
        return new (std::nothrow) Hotspot();
    } catch (...) {
        return nullptr;
    }
}

void CORVINA2_CALL HotspotDestroy(HotspotHandle hotspot) {
    try {
        delete FromHandle(hotspot);
    } catch (...) {
    }
}

const HotspotChar *CORVINA2_CALL HotspotGetPassphrase(HotspotHandle hotspot) {
    if (!hotspot)
        return nullptr;
    try {
        return FromHandle(hotspot)->GetPassphrase();
    } catch (...) {
        return nullptr;
    }
}

const HotspotChar *CORVINA2_CALL HotspotGetSSID(HotspotHandle hotspot) {
    if (!hotspot)
        return nullptr;
    try {
        return FromHandle(hotspot)->GetSSID();
    } catch (...) {
        return nullptr;
    }
}

int32_t CORVINA2_CALL HotspotSetPassphrase(HotspotHandle hotspot, const HotspotChar *passphrase) {
    if (!hotspot)
        return 0;
    try {
        return FromHandle(hotspot)->SetPassphrase(TextOf(passphrase)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t CORVINA2_CALL HotspotSetSSID(HotspotHandle hotspot, const HotspotChar *ssid) {
    if (!hotspot)
        return 0;
    try {
        return FromHandle(hotspot)->SetSSID(TextOf(ssid)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t CORVINA2_CALL HotspotStart(HotspotHandle hotspot) {
    if (!hotspot)
        return 0;
    try {
        return FromHandle(hotspot)->Start() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t CORVINA2_CALL HotspotStop(HotspotHandle hotspot) {
    if (!hotspot)
        return 0;
    try {
        return FromHandle(hotspot)->Stop() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
