/* Control library of the emulator: start, stop and watch emulations, read the captured
 * packets and decode them for display.
 *
 * Results: 0 success, -1 when the driver is missing or cannot be reached, positive result
 * codes otherwise (NUVEX_RC_*; NuvexResultText gives their texts). */
#ifndef ALTIREN_API_H
#define ALTIREN_API_H

#include "altiren_play_params/PlayParameters.h"
#include "altiren_play_params/ResultCodes.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NUVEX_API __attribute__((visibility("default")))

/* One captured packet: 68 bytes from its IP header on. */
typedef struct NuvexPacketRecord {
    uint32_t sequence;
    uint16_t side; /* 0 outbound, 1 inbound */
    uint8_t packet[68];
    uint8_t padding[2];
} NuvexPacketRecord;

/* One entry of a packet list (decoded from the driver's 10-byte entry; naturally
 * aligned here so that its fields can be used like any other). */
typedef struct NuvexPacketListEntry {
    uint32_t sequence;
    uint16_t flags;
    uint32_t timeOfDay; /* ms since local midnight */
} NuvexPacketListEntry;

/* Result record of NuvexGetPacketListStatistics; the arrays belong to the library until
 * NuvexFreePackets frees them. */
typedef struct NuvexPacketList {
    NuvexPacketRecord* records;
    uint32_t recordCount;
    uint32_t listsWanted; /* input: non-zero asks for the four packet lists too */
    NuvexPacketListEntry* lists[4];
    uint32_t listCounts[4];
} NuvexPacketList;

NUVEX_STATIC_ASSERT(sizeof(NuvexPacketRecord) == 76, "layout");
/* The client indexes the handed-out lists by this size: it is not the driver's 10 bytes. */
NUVEX_STATIC_ASSERT(offsetof(NuvexPacketListEntry, timeOfDay) == 8, "layout");
NUVEX_STATIC_ASSERT(sizeof(NuvexPacketListEntry) == 12, "layout");

/* Text of a result code; any code without a text, 0 included, gives "Unknown". */
static inline const char* NuvexResultText(int code) {
    static const struct {
        int first, last;
        const char* text;
    } texts[] = {
        {-1, -1, "Failed to communicate with driver"},
        {87, 87, "Failed to communicate with driver"},
        {3, 9, "Invalid Latency settings"},
        {10, 20, "Invalid Packet Loss settings"},
        {21, 22, "Invalid Bandwidth settings"},
        {23, 25, "Invalid Bucket Limitation settings"},
        {26, 27, "Invalid Packet Overhead settings"},
        {28, 30, "Invalid Random Early Detection (RED) settings"},
        {34, 37, "Invalid Out Of Order settings"},
        {38, 41, "Invalid Duplication settings"},
        {42, 44, "Invalid Fragmentation settings"},
        {45, 48, "Invalid Bit Error settings"},
        {49, 52, "Invalid Disconnect settings"},
        {53, 60, "Invalid Congestion settings"},
        {61, 64, "Invalid Include/Exclude settings"},
        {66, 70, "Invalid Imported Parameters settings"},
        {71, 73, "Invalid Active Adapter settings"},
        {74, 74, "Could not provide statistics as Pramitone is not playing"},
        {75, 75, "Cannot change parameters in play mode"},
        {76, 78, "Invalid Packet List settings"},
        {84, 85, "Driver version and application version do not match"},
        {86, 86, "Pramitone is already in Play mode"},
    };
    size_t i;
    for (i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i)
        if (code >= texts[i].first && code <= texts[i].last)
            return texts[i].text;
    return "Unknown";
}

/* The sixteen exports. */
NUVEX_API int NuvexIsDriverInstalled(void);
NUVEX_API void NuvexSetDefaultPlayParams(PlayParameters* params);
NUVEX_API int NuvexPlayEmulation(PlayParameters* params);
NUVEX_API int NuvexStopEmulation(void);
NUVEX_API int NuvexGetStatus(uint32_t* playing);
NUVEX_API int NuvexForceDriverReset(void);
NUVEX_API int GetLastSecondStatistics(uint32_t statistics[12]);
NUVEX_API int NuvexGetPacketListStatistics(NuvexPacketList* result);
NUVEX_API void NuvexFreePackets(NuvexPacketList* result);
NUVEX_API int NuvexSetPacketListBufferOptions(uint32_t size, int32_t mode);

/* Packet decoding; `packet` is the 68 captured bytes of a NuvexPacketRecord. */
NUVEX_API int NuvexGetPacketIpVersion(const uint8_t* packet); /* 0 IPv4, 1 IPv6, 2 other */
NUVEX_API uint32_t NuvexGetPacketSize(const uint8_t* packet);
NUVEX_API void NuvexGetDisplayAddress(const uint8_t* packet, char* text, uint32_t* length,
                                      uint8_t source);
NUVEX_API uint16_t NuvexGetPort(const uint8_t* packet, uint8_t source);
NUVEX_API void NuvexGetProtocol(const uint8_t* packet, char text[40]);
NUVEX_API int NuvexIsPacketLossDueToBER(const uint8_t* packet);

#ifdef __cplusplus
}
#endif

#endif /* ALTIREN_API_H */
