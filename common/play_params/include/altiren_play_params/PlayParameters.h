/* The caller's play parameters as the control library takes them (a C header without code):
 * the control library, the checks it shares with the driver and the client fill or read
 * them. AltirenAPI.h includes it. */
#ifndef ALTIREN_PLAY_PARAMS_PLAY_PARAMETERS_H
#define ALTIREN_PLAY_PARAMS_PLAY_PARAMETERS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NUVEX_MAX_FILTERS 11
#define NUVEX_UNLIMITED_BANDWIDTH 4294967295.0
#define NUVEX_GROUP_OFF 65535u

/* What the caller fills for NuvexPlayEmulation. Bandwidths in kbit/s, percentages in
 * percent, times in ms unless told otherwise; addresses IPv4 in network byte order.
 * Fields are at the offsets of the original record (the sample pointers widen it on
 * 64-bit systems); reserved fields and gaps are zero after the defaults. */
typedef struct PlayParameters {
    uint32_t adapterAddress;
    uint32_t reserved0;

    double eastOutBandwidth;
    double eastInBandwidth;
    uint16_t eastOutPercentage;
    uint16_t eastInPercentage;
    uint16_t eastBucketMode;      /* 0 bytes, 1 packets */
    uint16_t eastBucketSize;      /* KB, 65535 unlimited */
    uint16_t eastOverhead;        /* bytes */
    uint32_t eastRedMinThreshold; /* KB */
    uint32_t eastRedMaxThreshold; /* KB */

    double westOutBandwidth;
    double westInBandwidth;
    uint16_t westOutPercentage;
    uint16_t westInPercentage;
    uint16_t westBucketMode;
    uint16_t westBucketSize;
    uint16_t westOverhead;
    uint32_t westRedMinThreshold;
    uint32_t westRedMaxThreshold;
    uint32_t reserved2;

    uint16_t latencyType; /* 0 fixed, 1 normal, 2 bounded walk, 3 recorded, 4 linear sweep */
    uint16_t minDelay;
    uint16_t maxDelay;
    uint16_t jitter;
    uint16_t maxDelayDiff;
    uint16_t timeSpan; /* s */
    uint32_t reserved3;

    int16_t lossType;    /* 0 none, 1 periodic, 2 random, 3 burst, 4 recorded, 5 Gilbert-Elliott */
    uint16_t lossPeriod; /* one packet in this many */
    double randomLoss;
    double burstChance;
    uint16_t burstMin;
    uint16_t burstMax;
    double gilbertGoodLoss;
    double gilbertBadLoss;
    double gilbertToGood;
    double gilbertToBad;

    uint16_t outOfOrderChance; /* 65535 off */
    uint16_t outOfOrderMinRange;
    uint16_t outOfOrderMaxRange;
    uint16_t duplicationChance; /* 65535 off */
    uint16_t duplicationMinBurst;
    uint16_t duplicationMaxBurst;
    uint16_t fragmentationChance; /* 65535 off */
    uint16_t fragmentSize;
    uint16_t fragmentOrder;

    uint64_t bitErrorChance; /* one in this many bits, 65535 off */
    uint16_t bitErrorMinBurst;
    uint16_t bitErrorMaxBurst;
    uint32_t reserved5;

    uint16_t disconnectChance; /* once in this many seconds, 65535 off */
    uint16_t disconnectMinTime;
    uint16_t disconnectMaxTime;
    uint16_t reserved4;

    uint16_t congestionChance; /* once in this many seconds, 65535 off */
    double congestionPeakError;
    uint16_t congestionConstantDelay;
    uint16_t congestionMinDuration;
    uint16_t congestionMaxDuration;
    uint16_t reserved6;

    uint16_t recordedKind; /* 1 time-indexed, 2 picked at random */
    uint16_t sampleCount;
    uint16_t sampleInterval;
    const uint32_t* delaySamples; /* ms each */
    const uint32_t* lossSamples;  /* whole percent each, may be null */

    uint32_t filterCount;
    uint32_t filterMode; /* 0 exclude, 1 include */
    uint32_t filterAddresses[NUVEX_MAX_FILTERS];
    uint32_t reserved1;
} PlayParameters;

#ifdef __cplusplus
#define NUVEX_STATIC_ASSERT static_assert
#else
#define NUVEX_STATIC_ASSERT _Static_assert
#endif
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, eastOutBandwidth) == 8, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, eastOutPercentage) == 24, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, eastOverhead) == 32, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, eastRedMinThreshold) == 36, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, westOutBandwidth) == 48, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, westRedMaxThreshold) == 80, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, latencyType) == 88, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, timeSpan) == 98, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, lossType) == 104, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, randomLoss) == 112, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, burstMax) == 130, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, gilbertGoodLoss) == 136, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, gilbertToBad) == 160, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, outOfOrderChance) == 168, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, fragmentOrder) == 184, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, bitErrorChance) == 192, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, bitErrorMaxBurst) == 202, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, disconnectChance) == 208, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, congestionChance) == 216, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, congestionPeakError) == 224, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, congestionMaxDuration) == 236, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, sampleInterval) == 244, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, recordedKind) == 240, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, delaySamples) == 248, "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, lossSamples) == 248 + sizeof(void*), "layout");
NUVEX_STATIC_ASSERT(offsetof(PlayParameters, filterCount) == 248 + 2 * sizeof(void*), "layout");
NUVEX_STATIC_ASSERT(sizeof(PlayParameters) == 248 + 2 * sizeof(void*) + 56, "layout");
#if defined(__x86_64__)
NUVEX_STATIC_ASSERT(sizeof(PlayParameters) == 320, "layout");
#endif

#ifdef __cplusplus
}
#endif

#endif /* ALTIREN_PLAY_PARAMS_PLAY_PARAMETERS_H */
