// Native Wi-Fi hosted-network types and entry points, declared from the
// public Windows API reference: the mingw-w64 wlanapi.h has none of them.
// The functions are looked up at run time (wlanapi.dll may lack them, or be
// missing altogether), so only pointer types are declared here.
#pragma once

#include <windows.h>

enum CorvinaHostedNetworkOpcode : int {
    kHostedNetworkOpcodeConnectionSettings = 0,
    kHostedNetworkOpcodeSecuritySettings = 1,
    kHostedNetworkOpcodeStationProfile = 2,
    kHostedNetworkOpcodeEnable = 3,
};

// WLAN_HOSTED_NETWORK_REASON and WLAN_OPCODE_VALUE_TYPE are enumerations the
// size of a DWORD; the library never reads them.
using CorvinaHostedNetworkReason = DWORD;
using CorvinaOpcodeValueType = DWORD;

struct CorvinaDot11Ssid {
    ULONG uSSIDLength;
    UCHAR ucSSID[32];
};

struct CorvinaHostedNetworkConnectionSettings {
    CorvinaDot11Ssid hostedNetworkSSID;
    DWORD dwMaxNumberOfPeers;
};
static_assert(sizeof(CorvinaHostedNetworkConnectionSettings) == 40, "WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS");

struct CorvinaHostedNetworkPeerState {
    UCHAR PeerMacAddress[6];
    int PeerAuthState;
};

struct CorvinaHostedNetworkStatus {
    int HostedNetworkState;
    GUID IPDeviceID;
    UCHAR wlanHostedNetworkBSSID[6];
    int dot11PhyType;
    ULONG ulChannelFrequency;
    DWORD dwNumberOfPeers;
    CorvinaHostedNetworkPeerState PeerList[1];
};

using WlanOpenHandleFn = DWORD(WINAPI *)(DWORD dwClientVersion, PVOID pReserved, PDWORD pdwNegotiatedVersion,
                                         PHANDLE phClientHandle);
using WlanCloseHandleFn = DWORD(WINAPI *)(HANDLE hClientHandle, PVOID pReserved);
using WlanFreeMemoryFn = VOID(WINAPI *)(PVOID pMemory);
using WlanHostedNetworkSimpleFn = DWORD(WINAPI *)(HANDLE hClientHandle, CorvinaHostedNetworkReason *pFailReason,
                                                  PVOID pvReserved);
using WlanHostedNetworkSetPropertyFn = DWORD(WINAPI *)(HANDLE hClientHandle, CorvinaHostedNetworkOpcode OpCode,
                                                       DWORD dwDataSize, PVOID pvData,
                                                       CorvinaHostedNetworkReason *pFailReason, PVOID pvReserved);
using WlanHostedNetworkSetSecondaryKeyFn = DWORD(WINAPI *)(HANDLE hClientHandle, DWORD dwKeyLength,
                                                           PUCHAR pucKeyData, BOOL bIsPassPhrase, BOOL bPersistent,
                                                           CorvinaHostedNetworkReason *pFailReason,
                                                           PVOID pvReserved);
using WlanHostedNetworkQueryStatusFn = DWORD(WINAPI *)(HANDLE hClientHandle,
                                                       CorvinaHostedNetworkStatus **ppWlanHostedNetworkStatus,
                                                       PVOID pvReserved);
using WlanHostedNetworkQueryPropertyFn = DWORD(WINAPI *)(HANDLE hClientHandle, CorvinaHostedNetworkOpcode OpCode,
                                                         PDWORD pdwDataSize, PVOID *ppvData,
                                                         CorvinaOpcodeValueType *pWlanOpcodeValueType,
                                                         PVOID pvReserved);
using WlanHostedNetworkQuerySecondaryKeyFn = DWORD(WINAPI *)(HANDLE hClientHandle, PDWORD pdwKeyLength,
                                                             PUCHAR *ppucKeyData, PBOOL pbIsPassPhrase,
                                                             PBOOL pbPersistent,
                                                             CorvinaHostedNetworkReason *pFailReason,
                                                             PVOID pvReserved);
