// What the capture thread gathers from the driver's pending requests, without the requests
// themselves: the captured packet records and the entries of the four capture points'
// packet lists, held until the hand-out takes them.
#pragma once

#include "AltirenAPI.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace altiren_api {

// The four capture points of the emulated path, in the order of the driver's packet lists.
enum class CapturePoint : uint8_t { EastStation, EastWan, WestStation, WestWan };
inline constexpr size_t kCapturePoints = 4;

// The six requests kept pending in the driver while it plays; the lists' in the order of
// the capture points.
enum class CaptureRequest : uint8_t {
    Packets,
    EastStationList,
    EastWanList,
    WestStationList,
    WestWanList,
    Counters
};
inline constexpr std::array<CaptureRequest, 6> kCaptureRequests = {
    CaptureRequest::Packets,         CaptureRequest::EastStationList, CaptureRequest::EastWanList,
    CaptureRequest::WestStationList, CaptureRequest::WestWanList,     CaptureRequest::Counters};

// The driver's control code of a request.
uint32_t capture_request_code(CaptureRequest request);

class CaptureBuffers {
public:
    // Room for `capacity` records before the buffers count as full, and a margin past it
    // for what the requests pending at that moment still bring. Throws std::bad_alloc or
    // std::length_error when the memory is not there.
    explicit CaptureBuffers(uint64_t capacity);

    // Records the buffers hold room for, the margin included.
    uint64_t recordRoom() const { return m_records.size(); }
    // The records held reach the capacity.
    bool full() const { return m_recordCount >= m_capacity; }
    size_t recordCount() const { return m_recordCount; }
    size_t entryCount(CapturePoint point) const;

    // Output bytes a new request may ask for: 0 when its buffer has no room left (it waits
    // for the hand-out). The counters ask for their record, whatever the buffers hold.
    uint32_t requestBytes(CaptureRequest request) const;
    // Appends what a completed request brought, no more than its buffer has room for. The
    // counters are not kept here.
    void take(CaptureRequest request, std::span<const uint8_t> data);
    void clear();

    // Copies what is held into new arrays of `result` (the lists only when it asks for
    // them) and empties the buffers: each record is handed out once. NUVEX_RC_NO_MEMORY,
    // with nothing handed out and nothing lost, when the arrays cannot be had.
    int handOut(NuvexPacketList& result);
    // Frees the arrays of a hand-out.
    static void freeHandOut(NuvexPacketList& result);

private:
    void takeRecords(std::span<const uint8_t> data);
    void takeEntries(CapturePoint point, std::span<const uint8_t> data);

    uint64_t m_capacity;
    std::vector<NuvexPacketRecord> m_records;
    size_t m_recordCount = 0;
    std::array<std::vector<NuvexPacketListEntry>, kCapturePoints> m_lists;
    std::array<size_t, kCapturePoints> m_entryCounts{};
};

} // namespace altiren_api
