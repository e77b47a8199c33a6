#include "AltirenClient/NuvexControl.h"

#include <altiren_api_adapters/DriverAdapters.h>

int CNuvexControl::GetStatus(uint32_t* emulating) {
    return NuvexGetStatus(emulating);
}
int CNuvexControl::ForceDriverReset() {
    return NuvexForceDriverReset();
}
void CNuvexControl::SetDefaultPlayParams(PlayParameters* params) {
    NuvexSetDefaultPlayParams(params);
}
int CNuvexControl::PlayEmulation(PlayParameters* params) {
    return NuvexPlayEmulation(params);
}
int CNuvexControl::StopEmulation() {
    return NuvexStopEmulation();
}
int CNuvexControl::GetPacketListStatistics(NuvexPacketList* result) {
    return NuvexGetPacketListStatistics(result);
}
void CNuvexControl::FreePackets(NuvexPacketList* result) {
    NuvexFreePackets(result);
}
uint32_t CNuvexControl::GetPacketSize(const uint8_t* packet) {
    return NuvexGetPacketSize(packet);
}
void CNuvexControl::GetDisplayAddress(const uint8_t* packet, char* text, uint32_t* length,
                                      uint8_t source) {
    NuvexGetDisplayAddress(packet, text, length, source);
}
uint16_t CNuvexControl::GetPort(const uint8_t* packet, uint8_t source) {
    return NuvexGetPort(packet, source);
}
void CNuvexControl::GetProtocol(const uint8_t* packet, char text[40]) {
    NuvexGetProtocol(packet, text);
}

uint16_t CNuvexControl::DriverAdapterCount() {
    return altiren_api::adapters::driver_adapter_count().value_or(0xFFFF);
}

CNuvexControl& CNuvexControl::Instance() {
    static CNuvexControl control;
    return control;
}
