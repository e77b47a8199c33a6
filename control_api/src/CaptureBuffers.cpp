#include "AltirenAPI/CaptureBuffers.h"

#include "quellin_wire/IoControl.h"
#include "quellin_wire/Records.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace altiren_api {

namespace wire = quellin::wire;

namespace {

// The margin past the capacity, and what one request may ask for.
constexpr uint64_t kExtraRecords = 5000;
constexpr uint64_t kExtraEntries = 7000;
constexpr uint64_t kMaxRecordsPerRequest = 5000;
constexpr uint64_t kMaxEntriesPerRequest = 7000;
// A completion of captured packets ends with a time word.
constexpr size_t kTimeWordSize = 4;

// The driver's control codes, in the order of the requests.
constexpr std::array<uint32_t, kCaptureRequests.size()> kRequestCodes = {
    wire::kIoctlCapturedPackets, wire::kIoctlPacketList0, wire::kIoctlPacketList1,
    wire::kIoctlPacketList2,     wire::kIoctlPacketList3, wire::kIoctlCounters};

// The list requests follow the captured packets in the order of the capture points.
std::optional<CapturePoint> list_point(CaptureRequest request) {
    if (request == CaptureRequest::Packets || request == CaptureRequest::Counters)
        return std::nullopt;
    return static_cast<CapturePoint>(static_cast<size_t>(request) -
                                     static_cast<size_t>(CaptureRequest::EastStationList));
}

size_t index(CapturePoint point) {
    return static_cast<size_t>(point);
}

} // namespace

uint32_t capture_request_code(CaptureRequest request) {
    return kRequestCodes[static_cast<size_t>(request)];
}

CaptureBuffers::CaptureBuffers(uint64_t capacity) : m_capacity(capacity) {
    m_records.resize(capacity + kExtraRecords);
    for (auto& list : m_lists)
        list.resize(capacity + kExtraEntries);
}

size_t CaptureBuffers::entryCount(CapturePoint point) const {
    return m_entryCounts[index(point)];
}

uint32_t CaptureBuffers::requestBytes(CaptureRequest request) const {
    if (request == CaptureRequest::Counters)
        return wire::kDriverCountersSize;
    if (request == CaptureRequest::Packets) {
        const uint64_t records =
            std::min<uint64_t>(m_records.size() - m_recordCount, kMaxRecordsPerRequest);
        return records ? static_cast<uint32_t>(records * wire::kPacketRecordSize + kTimeWordSize)
                       : 0;
    }
    const size_t l = index(*list_point(request));
    const uint64_t entries =
        std::min<uint64_t>(m_lists[l].size() - m_entryCounts[l], kMaxEntriesPerRequest);
    return static_cast<uint32_t>(entries * wire::kPacketListEntrySize);
}

void CaptureBuffers::take(CaptureRequest request, std::span<const uint8_t> data) {
    if (request == CaptureRequest::Packets)
        takeRecords(data);
    else if (auto point = list_point(request))
        takeEntries(*point, data);
}

void CaptureBuffers::takeRecords(std::span<const uint8_t> data) {
    if (data.size() < kTimeWordSize)
        return; // no records, not even the time word
    size_t records = (data.size() - kTimeWordSize) / wire::kPacketRecordSize;
    records = std::min(records, m_records.size() - m_recordCount);
    for (size_t r = 0; r < records; ++r) {
        auto rec = wire::PacketRecord::decode(data.data() + r * wire::kPacketRecordSize);
        NuvexPacketRecord& out = m_records[m_recordCount++];
        out.sequence = rec.sequence;
        out.side = rec.side;
        std::memcpy(out.packet, rec.data.data(), sizeof out.packet);
        out.padding[0] = out.padding[1] = 0;
    }
}

void CaptureBuffers::takeEntries(CapturePoint point, std::span<const uint8_t> data) {
    const size_t l = index(point);
    size_t entries = data.size() / wire::kPacketListEntrySize;
    entries = std::min(entries, m_lists[l].size() - m_entryCounts[l]);
    for (size_t e = 0; e < entries; ++e) {
        auto entry = wire::PacketListEntry::decode(data.data() + e * wire::kPacketListEntrySize);
        NuvexPacketListEntry& out = m_lists[l][m_entryCounts[l]++];
        out.sequence = entry.sequence;
        out.flags = entry.flags;
        out.timeOfDay = entry.timeOfDayMs;
    }
}

void CaptureBuffers::clear() {
    m_recordCount = 0;
    m_entryCounts = {};
}

int CaptureBuffers::handOut(NuvexPacketList& result) {
    result.records = nullptr;
    result.recordCount = 0;
    for (size_t l = 0; l < kCapturePoints; ++l) {
        result.lists[l] = nullptr;
        result.listCounts[l] = 0;
    }
    try {
        if (m_recordCount) {
            result.records = new NuvexPacketRecord[m_recordCount];
            std::copy_n(m_records.begin(), m_recordCount, result.records);
            result.recordCount = static_cast<uint32_t>(m_recordCount);
        }
        if (result.listsWanted) {
            for (size_t l = 0; l < kCapturePoints; ++l) {
                if (!m_entryCounts[l])
                    continue;
                result.lists[l] = new NuvexPacketListEntry[m_entryCounts[l]];
                std::copy_n(m_lists[l].begin(), m_entryCounts[l], result.lists[l]);
                result.listCounts[l] = static_cast<uint32_t>(m_entryCounts[l]);
            }
        }
    } catch (const std::bad_alloc&) {
        freeHandOut(result);
        return NUVEX_RC_NO_MEMORY;
    }
    // Handed out once: the next completion starts the buffers afresh.
    clear();
    return 0;
}

void CaptureBuffers::freeHandOut(NuvexPacketList& result) {
    delete[] result.records;
    result.records = nullptr;
    for (auto& list : result.lists) {
        delete[] list;
        list = nullptr;
    }
}

} // namespace altiren_api
