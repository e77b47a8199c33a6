#include "TestAdapter.h"

#include "quellin_rte/PacketLayer.h"

namespace quellin::os {

rte::TransmitSink& TestAdapter::sink(rte::TransmitSink& edges) {
    m_edges = &edges;
    return *this;
}

void TestAdapter::bind_adapters() {
    m_adapter = rte_bind_adapter(kName);
    m_number = rte_adapter_number(m_adapter);
}

void TestAdapter::transmit(uint16_t adapter, int direction, const uint8_t* frame, size_t length) {
    if (m_number != 0 && adapter == m_number)
        ++m_sent[direction & 1];
    else
        m_edges->transmit(adapter, direction, frame, length);
}

} // namespace quellin::os
