/*
 * Forwards interface name and index lookups to the NetUtil functions; no network name is reported.
 */
#include "NetUtil.Windows.h"

uint32_t TPlatformIfItem::IndexFromName(const std::string& name) { return InterfaceIndexFromName(name); }

std::string TPlatformIfItem::NameFromIndex(uint32_t index) { return InterfaceNameFromIndex(index); }

std::string TPlatformIfItem::GetNetworkName() const { return {}; }
