#include "NetUtil.Windows.h"

#include <net/if.h>

#include <cstring>

uint32_t TPlatformIfItem::IndexFromName(const std::string& name)
{
  if (name.empty() || name.size() >= IF_NAMESIZE || name.find('\0') != std::string::npos)
    return 0;
  return if_nametoindex(name.c_str());
}

std::string TPlatformIfItem::NameFromIndex(uint32_t index)
{
  char buffer[256];
  std::memset(buffer, 0, sizeof buffer);
  if (index == 0 || !if_indextoname(index, buffer))
    return {};
  return buffer;
}

std::string TPlatformIfItem::GetNetworkName() const { return {}; }
