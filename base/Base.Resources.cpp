/*
 * Keeps one program-wide map from resource names to byte ranges, guarded by a mutex.
 * RegisterResource fills it, and the readers go through FindResourceBytes, which copies out the
 * span under the lock. The bytes are read after the lock is released, which works because the
 * table only refers to them and never frees them.
 */
#include "Base.Resources.h"

#include <map>
#include <mutex>

namespace {

struct TResourceTable {
  std::mutex Lock;
  std::map<std::string, std::span<const uint8_t>, std::less<>> Entries;
};

TResourceTable& Table()
{
  // Built on the first call, so registering at start-up does not depend on the order in which
  // source files are initialized.
  static TResourceTable table;
  return table;
}

}  // namespace

void RegisterResource(std::string_view name, const void* data, size_t size)
{
  TResourceTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  // A null pointer gives an empty resource whatever the size says.
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), data != nullptr ? size : 0);
  auto it = table.Entries.find(name);
  if (it != table.Entries.end())
    it->second = bytes;
  else
    table.Entries.emplace(std::string(name), bytes);
}

bool FindResourceBytes(std::string_view name, std::span<const uint8_t>& bytes)
{
  TResourceTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  const auto it = table.Entries.find(name);
  if (it == table.Entries.end()) {
    bytes = {};
    return false;
  }
  bytes = it->second;
  return true;
}

std::span<const uint8_t> ResourceBytes(std::string_view name)
{
  std::span<const uint8_t> bytes;
  if (!FindResourceBytes(name, bytes))
    throw EResNotFound(Format("Resource %s not found", {name}));
  return bytes;
}

std::string ResourceText(std::string_view name)
{
  const std::span<const uint8_t> bytes = ResourceBytes(name);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
