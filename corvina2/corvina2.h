// The exported C interface of the hotspot library.
//
// The host creates one object, gives it a network name and passphrase, starts
// it (the hosted network plus a small DHCP server on its adapter), stops it and
// destroys it. Every failure is a 0 (or null) result; the library logs nothing.
//
// Texts cross this interface as NUL-terminated UTF-16 strings on every
// platform: wchar_t on Windows, char16_t elsewhere (where wchar_t is 32-bit).
#pragma once

#include <stdint.h>

#ifdef _WIN32
typedef wchar_t HotspotChar;
#define CORVINA2_CALL __cdecl
#define CORVINA2_EXPORT
#else
#ifdef __cplusplus
typedef char16_t HotspotChar;
#else
typedef uint_least16_t HotspotChar;
#endif
#define CORVINA2_CALL
#define CORVINA2_EXPORT __attribute__((visibility("default")))
#endif

/* Opaque handle of one hotspot object. */
typedef void *HotspotHandle;

#ifdef __cplusplus
extern "C" {
#endif

/* A new object with no Wi-Fi handle, empty texts and no DHCP server; null when
   memory runs out. */
CORVINA2_EXPORT HotspotHandle CORVINA2_CALL HotspotCreate(void);
/* Closes the Wi-Fi handle and frees the object (null allowed). Does not stop
   the hosted network; a running DHCP server keeps serving until it is closed. */
CORVINA2_EXPORT void CORVINA2_CALL HotspotDestroy(HotspotHandle hotspot);
/* The kept passphrase / SSID (read back from Windows once started). The
   pointer stays valid until the same field changes or the object is freed. */
CORVINA2_EXPORT const HotspotChar *CORVINA2_CALL HotspotGetPassphrase(HotspotHandle hotspot);
CORVINA2_EXPORT const HotspotChar *CORVINA2_CALL HotspotGetSSID(HotspotHandle hotspot);
/* Keep the text; once started, apply it at once. 1 on success, 0 on failure. */
CORVINA2_EXPORT int32_t CORVINA2_CALL HotspotSetPassphrase(HotspotHandle hotspot, const HotspotChar *passphrase);
CORVINA2_EXPORT int32_t CORVINA2_CALL HotspotSetSSID(HotspotHandle hotspot, const HotspotChar *ssid);
/* Opens, configures and starts the hosted network, then its DHCP server.
   The calling thread must have COM initialised (Windows). */
CORVINA2_EXPORT int32_t CORVINA2_CALL HotspotStart(HotspotHandle hotspot);
/* Closes the DHCP server and force-stops the hosted network. */
CORVINA2_EXPORT int32_t CORVINA2_CALL HotspotStop(HotspotHandle hotspot);

#ifdef __cplusplus
}
#endif
