// The capture buffers without a driver: what each request may ask for, when the buffers
// count as full, how completions across several seconds pile up and how the hand-out takes
// them.
#include "AltirenAPI/CaptureBuffers.h"

#include "quellin_wire/IoControl.h"
#include "quellin_wire/Records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace altiren_api;
namespace wire = quellin::wire;

namespace {

using Bytes = std::vector<uint8_t>;

// A completion of the captured-packet request: the records, then the time word.
Bytes records(size_t count, uint32_t firstSequence, uint16_t side = 0) {
    Bytes out(count * wire::kPacketRecordSize + 4, 0xEE);
    for (size_t i = 0; i < count; ++i) {
        wire::PacketRecord rec;
        rec.sequence = firstSequence + static_cast<uint32_t>(i);
        rec.side = side;
        rec.data[0] = 0x45;
        rec.data[67] = static_cast<uint8_t>(i);
        rec.encode(out.data() + i * wire::kPacketRecordSize);
    }
    return out;
}

Bytes entries(std::vector<wire::PacketListEntry> list) {
    Bytes out(list.size() * wire::kPacketListEntrySize);
    for (size_t i = 0; i < list.size(); ++i)
        list[i].encode(out.data() + i * wire::kPacketListEntrySize);
    return out;
}

Bytes entries(size_t count) {
    return entries(std::vector<wire::PacketListEntry>(count, {1, 0, 1000}));
}

constexpr uint32_t kRecordBytes = wire::kPacketRecordSize;
constexpr uint32_t kEntryBytes = wire::kPacketListEntrySize;

} // namespace

TEST(CaptureRequests, CarryTheDriversCodesInListOrder) {
    EXPECT_EQ(capture_request_code(CaptureRequest::Packets), wire::kIoctlCapturedPackets);
    EXPECT_EQ(capture_request_code(CaptureRequest::EastStationList), wire::kIoctlPacketList0);
    EXPECT_EQ(capture_request_code(CaptureRequest::EastWanList), wire::kIoctlPacketList1);
    EXPECT_EQ(capture_request_code(CaptureRequest::WestStationList), wire::kIoctlPacketList2);
    EXPECT_EQ(capture_request_code(CaptureRequest::WestWanList), wire::kIoctlPacketList3);
    EXPECT_EQ(capture_request_code(CaptureRequest::Counters), wire::kIoctlCounters);
}

// A request asks for the free room, at most 5,000 records or 7,000 entries; with no room it
// asks for nothing until the hand-out makes room again.
TEST(CaptureBuffers, RequestsAskForTheFreeRoomUpToTheirLimit) {
    CaptureBuffers b(8); // room: 8 + 5,000 records, 8 + 7,000 entries per list
    EXPECT_EQ(b.recordRoom(), 5008u);
    EXPECT_EQ(b.requestBytes(CaptureRequest::Packets), 5000 * kRecordBytes + 4);
    EXPECT_EQ(b.requestBytes(CaptureRequest::WestWanList), 7000 * kEntryBytes);
    EXPECT_EQ(b.requestBytes(CaptureRequest::Counters), wire::kDriverCountersSize);

    b.take(CaptureRequest::Packets, records(5000, 1));
    EXPECT_EQ(b.requestBytes(CaptureRequest::Packets), 8 * kRecordBytes + 4);
    b.take(CaptureRequest::Packets, records(8, 5001));
    EXPECT_EQ(b.recordCount(), 5008u);
    EXPECT_EQ(b.requestBytes(CaptureRequest::Packets), 0u);

    b.take(CaptureRequest::EastWanList, entries(7000));
    EXPECT_EQ(b.requestBytes(CaptureRequest::EastWanList), 8 * kEntryBytes);
    EXPECT_EQ(b.requestBytes(CaptureRequest::EastStationList), 7000 * kEntryBytes);
    b.take(CaptureRequest::EastWanList, entries(8));
    EXPECT_EQ(b.requestBytes(CaptureRequest::EastWanList), 0u);
    // The counters ask for their record whatever the buffers hold.
    EXPECT_EQ(b.requestBytes(CaptureRequest::Counters), wire::kDriverCountersSize);

    NuvexPacketList list{};
    list.listsWanted = 1;
    ASSERT_EQ(b.handOut(list), 0);
    EXPECT_EQ(list.recordCount, 5008u);
    EXPECT_EQ(list.listCounts[1], 7008u);
    CaptureBuffers::freeHandOut(list);
    EXPECT_EQ(b.requestBytes(CaptureRequest::Packets), 5000 * kRecordBytes + 4);
    EXPECT_EQ(b.requestBytes(CaptureRequest::EastWanList), 7000 * kEntryBytes);
}

// Full at the capacity; past it the margin still takes what requests pending at that moment
// bring, and a completion larger than the room left is cut at the room.
TEST(CaptureBuffers, FullAtTheCapacityAndNeverPastTheRoom) {
    CaptureBuffers b(8);
    b.take(CaptureRequest::Packets, records(7, 1));
    EXPECT_FALSE(b.full());
    b.take(CaptureRequest::Packets, records(1, 8));
    EXPECT_TRUE(b.full());

    b.take(CaptureRequest::Packets, records(4990, 9));
    EXPECT_EQ(b.recordCount(), 4998u);
    b.take(CaptureRequest::Packets, records(20, 4999)); // room for 10 of them
    EXPECT_EQ(b.recordCount(), 5008u);
    b.take(CaptureRequest::Packets, records(1, 9999));
    EXPECT_EQ(b.recordCount(), 5008u);

    b.take(CaptureRequest::WestStationList, entries(7008 + 3));
    EXPECT_EQ(b.entryCount(CapturePoint::WestStation), 7008u);

    NuvexPacketList list{};
    list.listsWanted = 1;
    ASSERT_EQ(b.handOut(list), 0);
    ASSERT_EQ(list.recordCount, 5008u);
    EXPECT_EQ(list.records[5007].sequence, 5008u); // the last that fitted
    CaptureBuffers::freeHandOut(list);
    EXPECT_FALSE(b.full());

    b.take(CaptureRequest::Packets, records(8, 1));
    b.clear();
    EXPECT_FALSE(b.full());
    EXPECT_EQ(b.recordCount(), 0u);
}

// Completions of several driver seconds pile up in the order they came, each list at its
// own capture point, and are handed out once; the first completion after a hand-out starts
// at the front. Sequence numbers and times of day that wrap are kept as they came.
TEST(CaptureBuffers, CompletionsAcrossSecondsAreHandedOutOnceInTheirOrder) {
    CaptureBuffers b(100);
    b.take(CaptureRequest::Packets, records(2, 0xFFFFFFFE, 1));
    b.take(CaptureRequest::EastStationList, entries({{0xFFFFFFFE, 0x00, 86399998}}));
    b.take(CaptureRequest::WestWanList, entries({{0xFFFFFFFF, 0x01, 86399999}}));
    b.take(CaptureRequest::Packets, records(1, 0, 0));
    b.take(CaptureRequest::EastStationList, entries({{0, 0x80, 0}, {1, 0x200, 2}}));
    b.take(CaptureRequest::Counters, records(3, 50)); // not the buffers' to keep
    EXPECT_EQ(b.recordCount(), 3u);

    NuvexPacketList list{};
    list.listsWanted = 1;
    ASSERT_EQ(b.handOut(list), 0);
    ASSERT_EQ(list.recordCount, 3u);
    EXPECT_EQ(list.records[0].sequence, 0xFFFFFFFEu);
    EXPECT_EQ(list.records[1].sequence, 0xFFFFFFFFu);
    EXPECT_EQ(list.records[2].sequence, 0u);
    EXPECT_EQ(list.records[0].side, 1);
    EXPECT_EQ(list.records[2].side, 0);
    EXPECT_EQ(list.records[1].packet[0], 0x45);
    EXPECT_EQ(list.records[1].packet[67], 1);
    EXPECT_EQ(list.records[1].padding[0] | list.records[1].padding[1], 0);

    ASSERT_EQ(list.listCounts[0], 3u);
    EXPECT_EQ(list.lists[0][0].timeOfDay, 86399998u);
    EXPECT_EQ(list.lists[0][1].sequence, 0u);
    EXPECT_EQ(list.lists[0][1].flags, 0x80);
    EXPECT_EQ(list.lists[0][2].flags, 0x200);
    EXPECT_EQ(list.lists[0][2].timeOfDay, 2u);
    EXPECT_EQ(list.listCounts[1], 0u);
    EXPECT_EQ(list.lists[1], nullptr);
    EXPECT_EQ(list.listCounts[2], 0u);
    ASSERT_EQ(list.listCounts[3], 1u);
    EXPECT_EQ(list.lists[3][0].sequence, 0xFFFFFFFFu);
    EXPECT_EQ(list.lists[3][0].timeOfDay, 86399999u);
    CaptureBuffers::freeHandOut(list);
    EXPECT_EQ(list.records, nullptr);
    EXPECT_EQ(list.lists[0], nullptr);

    ASSERT_EQ(b.handOut(list), 0);
    EXPECT_EQ(list.recordCount, 0u);
    EXPECT_EQ(list.records, nullptr);
    EXPECT_EQ(list.listCounts[0], 0u);

    b.take(CaptureRequest::Packets, records(1, 7));
    b.take(CaptureRequest::EastStationList, entries({{7, 0, 3000}}));
    ASSERT_EQ(b.handOut(list), 0);
    ASSERT_EQ(list.recordCount, 1u);
    EXPECT_EQ(list.records[0].sequence, 7u);
    ASSERT_EQ(list.listCounts[0], 1u);
    EXPECT_EQ(list.lists[0][0].timeOfDay, 3000u);
    CaptureBuffers::freeHandOut(list);
}

// Bytes that do not make a whole record or entry are not taken; nor is a completion too
// short for the time word.
TEST(CaptureBuffers, PartsOfRecordsAndEntriesAreLeftOut) {
    CaptureBuffers b(100);
    b.take(CaptureRequest::Packets, Bytes(3, 0xAA));
    b.take(CaptureRequest::Packets, Bytes{});
    EXPECT_EQ(b.recordCount(), 0u);
    Bytes oneAndAHalf = records(2, 40);
    oneAndAHalf.resize(kRecordBytes + kRecordBytes / 2 + 4);
    b.take(CaptureRequest::Packets, oneAndAHalf);
    EXPECT_EQ(b.recordCount(), 1u);
    Bytes twoAndAHalf = entries(3);
    twoAndAHalf.resize(2 * kEntryBytes + 5);
    b.take(CaptureRequest::EastWanList, twoAndAHalf);
    EXPECT_EQ(b.entryCount(CapturePoint::EastWan), 2u);
    EXPECT_EQ(b.entryCount(CapturePoint::EastStation), 0u);
}

// Lists the caller does not ask for are not handed out, and go with the hand-out all the
// same: a later caller that asks does not get entries of packets handed out before.
TEST(CaptureBuffers, ListsNotWantedGoWithTheHandOut) {
    CaptureBuffers b(100);
    b.take(CaptureRequest::Packets, records(2, 1));
    b.take(CaptureRequest::WestStationList, entries(2));
    NuvexPacketList list{};
    ASSERT_EQ(b.handOut(list), 0);
    EXPECT_EQ(list.recordCount, 2u);
    EXPECT_EQ(list.lists[2], nullptr);
    EXPECT_EQ(list.listCounts[2], 0u);
    CaptureBuffers::freeHandOut(list);

    list.listsWanted = 1;
    ASSERT_EQ(b.handOut(list), 0);
    EXPECT_EQ(list.recordCount, 0u);
    EXPECT_EQ(list.listCounts[2], 0u);
}
