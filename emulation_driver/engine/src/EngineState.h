// Internal helpers shared by the engine's source files.
#pragma once

#include "quellin_engine/Engine.h"

namespace quellin::detail {

struct EngineState {
    EngineContext ctx;
    EngineModels defaultModels;
    EngineReporter defaultReporter;
    EngineModels* models = nullptr;
    EngineReporter* reporter = nullptr;
};

EngineState& engine();

PacketInfo* alloc_info();
void free_info(PacketInfo* info);
// Sends a packet on unchanged and frees its record; a dropped packet is freed instead.
void pass_on(RtePacket* packet, PacketInfo* info);

// Takes back what a packet of `size` IP bytes handed to queue `q` holds of the gateway link
// (its bucket place and queue counter) or of the WAN section (its queue counter), when it
// leaves other than by its stage.
void release_hold(int q, const PacketInfo* info, uint32_t size);

// The stages of the path in a direction, each with its timer queue.
enum PathStage : int {
    kStageEntryLink = 0, // the entry gateway's link
    kStageWan = 1,       // the WAN section
    kStageExitLink = 2,  // the exit gateway's link
    kStageCount = 3,
};

// Queue index of a stage in a direction, and back.
inline int queue_of(PathStage stage, int direction) {
    return stage + kStageCount * (direction & 1);
}
inline PathStage stage_of_queue(int q) {
    return static_cast<PathStage>(q % kStageCount);
}
inline int direction_of_queue(int q) {
    return q / kStageCount;
}
// Bucket of a gateway link: East serves the entry outbound and the exit inbound, West the
// other two.
inline int gateway_bucket(PathStage stage, int direction) {
    return (stage == kStageEntryLink) == ((direction & 1) == 0) ? kBucketEast : kBucketWest;
}

// The capture points a packet of a direction passes: the entry gateway, the WAN's entry,
// the WAN's exit, the exit gateway.
inline int entry_point(int direction) {
    return (direction & 1) == 0 ? kPointEastOuter : kPointWestOuter;
}
inline int wan_entry_point(int direction) {
    return (direction & 1) == 0 ? kPointEastWan : kPointWestWan;
}
inline int wan_exit_point(int direction) {
    return (direction & 1) == 0 ? kPointWestWan : kPointEastWan;
}
inline int exit_point(int direction) {
    return (direction & 1) == 0 ? kPointWestOuter : kPointEastOuter;
}
// Gateway queue counter of a bucket: 11 East, 12 West.
inline size_t gateway_counter(int bucket) {
    return bucket == kBucketEast ? wire::kCtrEastQueued : wire::kCtrWestQueued;
}

// A queue's head that is due within this leaves at once; a later one waits for a timer
// armed to its due time. Small enough to keep a delay to a tenth of a millisecond, large
// enough that a full-rate flow behind a delay wakes the engine no more than 10,000 times a
// second.
inline constexpr uint64_t kReleaseWindowUs = 100;

} // namespace quellin::detail
