// The two kinds of frame port of an adapter: a TAP device (the station side the daemon
// makes) and a packet socket on an existing interface. Both are non-blocking; reads are
// drained in batches by the caller.
#pragma once

#include "QuellinEdgeSurgery/VnetHeader.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quellin::edge_ports {

class SendThread;

// Room enough for any frame of an interface (MTU up to 65535, a link header and two VLAN
// tags), and for what an offloading sender hands over in one piece.
constexpr size_t kMaxFrameRead = 65536 + 64;

enum class ReadResult {
    Frame,  // a frame of `length` bytes (cut to the buffer when `truncated`)
    Empty,  // nothing waits
    Failed, // an error other than "would block", in errno
};

struct FrameInfo {
    size_t length = 0;            // the frame's full length, whatever the buffer held
    bool checksumPending = false; // its TCP or UDP checksum was left to offload
    bool hasVnet = false;         // a TAP with offloads: `vnet` says what was left to do
    edge_surgery::VnetHeader vnet;
};

class FramePort {
public:
    virtual ~FramePort() = default;
    virtual int fd() const = 0;
    // One frame into `buffer`.
    virtual ReadResult read(uint8_t* buffer, size_t capacity, FrameInfo& info) = 0;
    ReadResult read(uint8_t* buffer, size_t capacity, size_t& length) {
        FrameInfo info;
        const ReadResult r = read(buffer, capacity, info);
        length = info.length;
        return r;
    }
    // One frame out; false with errno when it was not taken (the frame is then lost).
    virtual bool write(const uint8_t* frame, size_t length) = 0;
    // One frame out with the next flush(), or at once by a port that sends one by one.
    virtual bool queue(const uint8_t* frame, size_t length) { return write(frame, length); }
    // Sends what queue() holds; gives the number of frames not taken.
    virtual size_t flush() { return 0; }
};

// A TAP device: IFF_TAP | IFF_NO_PI, closed (and so removed) with the object. With offloads
// (IFF_VNET_HDR, checksums and TCP and UDP segmentation) the station's stack hands over
// super-frames and partial checksums, each read saying so in FrameInfo::vnet; writes carry
// a header without flags. Where the kernel refuses them, the device is made without (the
// station then hands over whole frames with finished checksums) and offload_note() says
// why.
class TapDevice final : public FramePort {
public:
    // Throws std::system_error when the device cannot be made.
    explicit TapDevice(const std::string& name, bool offloads = true);
    ~TapDevice() override;
    TapDevice(const TapDevice&) = delete;
    TapDevice& operator=(const TapDevice&) = delete;

    const std::string& name() const { return m_name; }
    bool offloads() const { return m_offloads; }
    const std::string& offload_note() const { return m_offloadNote; }
    int fd() const override { return m_fd; }
    using FramePort::read;
    ReadResult read(uint8_t* buffer, size_t capacity, FrameInfo& info) override;
    bool write(const uint8_t* frame, size_t length) override;
    // With offloads: the frame with `header` before it (a super-frame, a partial checksum).
    bool write(const uint8_t* frame, size_t length, const edge_surgery::VnetHeader& header);

    // Through the device's descriptor, so they keep working when the device has been moved
    // to another network namespace.
    bool set_carrier(bool on);
    bool set_mac(const std::array<uint8_t, 6>& mac);

private:
    ssize_t read_frame(uint8_t* header, uint8_t* buffer, size_t capacity);

    std::string m_name;
    int m_fd = -1;
    bool m_offloads = false;
    std::string m_offloadNote; // why there are no offloads, when they were asked for
};

// A raw packet socket bound to one interface: every frame of the link (promiscuous
// membership), not the frames this host sends. Frames are received through a memory-mapped
// ring (TPACKET_V2) where the kernel has one, else one per call from a large receive
// buffer. Queued frames go to the kernel, in order, when flush() asks (or once a batch
// waits), in one sendmmsg call, on the caller's thread; or, when SendThread::wanted(), a
// batch is handed to a send thread of the socket's own while the caller goes on (a small one
// the caller sends itself while that thread sleeps).
//
// QUELLIN_PACKET_SEND in the environment chooses another way for them, for comparison:
// "ring" copies them into a memory-mapped transmit ring that the kernel sends from past the
// interface's queueing discipline, "ring-qdisc" the same through the discipline.
//
// Sent in batches through an interface that does not segment TCP itself, a run of TCP
// segments joined into one super-frame (Coalescer) goes to the kernel in one piece with an
// offload header, through a send-only socket of its own (PACKET_VNET_HDR), and the kernel
// cuts it into the same segments (GSO) before the interface. A kernel that refuses it gets that run
// segment by segment, and no more runs. QUELLIN_PACKET_JOIN=off sends every segment on its own.
class PacketSocket final : public FramePort {
public:
    // With a send thread: batches queued and not yet sent, at most (the one being filled
    // among them).
    static constexpr size_t kSendSlots = 4;
    // Throws std::system_error when the socket cannot be made or bound. `mapped` false
    // reads one frame per call even where a ring could be had.
    PacketSocket(const std::string& name, int ifindex, bool mapped = true);
    ~PacketSocket() override;
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

    int ifindex() const { return m_ifindex; }
    int fd() const override { return m_fd; }
    using FramePort::read;
    // Marks frames whose checksum the sender's interface was to finish.
    ReadResult read(uint8_t* buffer, size_t capacity, FrameInfo& info) override;
    // Sends at once, after what was queued.
    bool write(const uint8_t* frame, size_t length) override;
    // False when the frame was not taken: the transmit ring is full, the interface holding
    // every slot, or a frame sent at once was refused.
    bool queue(const uint8_t* frame, size_t length) override;
    // With a send thread: hands the batch over, and gives the frames not taken of every batch
    // sent since the last call (a batch still held is counted by a later call).
    size_t flush() override;
    // A joined run of `segments` wire packets with its offload header (one packet: a plain
    // frame), queued as queue() does. Only while joins_sends().
    bool queue(const uint8_t* frame, size_t length, const edge_surgery::VnetHeader& header,
               size_t segments);
    // Whether joined runs are taken.
    bool joins_sends() const { return m_joinFd >= 0 && !m_joinRefused; }

    // Frames the kernel dropped for want of receive room since the last call
    // (PACKET_STATISTICS), and those of the ring refused as corrupt.
    uint32_t take_kernel_drops();
    // Whether frames come through the ring; why not when they do not.
    bool mapped() const;
    const std::string& unmapped_reason() const { return m_unmappedReason; }
    // Whether queued frames leave through the transmit ring.
    bool sends_from_ring() const;
    // Frames queued that the kernel was not yet asked to send.
    size_t waiting_sends() const;
    // As flush(), and waits until a send thread has sent what it was handed.
    size_t flush_all();
    // Whether batches are sent on a thread of their own.
    bool sends_on_thread() const { return m_sender != nullptr; }

private:
    struct Rings;
    struct Batch;
    void map_rings(bool receive, int mode);
    bool queue_batch(const uint8_t* frame, size_t length, const edge_surgery::VnetHeader* header,
                     size_t segments);
    size_t send_batch(Batch& b);
    size_t send_run(Batch& b, size_t from, size_t to, bool joined);
    size_t send_cut(Batch& b, size_t entry);
    void open_join_socket();
    bool fits_ring(size_t length);
    Batch& batch() const;
    void start_sending();
    size_t kick(bool wait = true);
    bool send_now(const uint8_t* frame, size_t length);
    ReadResult read_ring(uint8_t* buffer, size_t capacity, FrameInfo& info);
    ReadResult read_queue(uint8_t* buffer, size_t capacity, FrameInfo& info);

    int m_fd = -1;
    int m_longFd = -1; // sends frames longer than a slot of the transmit ring
    int m_joinFd = -1; // sends joined runs with an offload header
    std::atomic<bool> m_joinRefused{false};
    std::vector<uint8_t> m_cut; // a joined run the kernel refused, cut again
    int m_ifindex = 0;
    std::string m_name;
    uint32_t m_mtu = 0; // of the interface when last asked; 0 when unknown
    size_t m_lost = 0;  // frames not taken by a kick between flushes, for the next flush()
    std::vector<std::unique_ptr<Batch>> m_batches; // one, or a send thread's slots
    std::unique_ptr<SendThread> m_sender;
    std::unique_ptr<Rings> m_rings;
    std::string m_unmappedReason;
};

} // namespace quellin::edge_ports
