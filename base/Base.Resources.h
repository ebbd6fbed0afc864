// The program's embedded resources (texts, pictures, icons) by name. The libraries that carry
// resources compile them in with wl_embed_resource and enter them here with one generated
// registration call at start-up (wl_resource_table); readers find them by name without knowing
// which library holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Base.SysUtils.h"

// Raised for a resource name that the table does not hold.
class EResNotFound : public Exception { using Exception::Exception; };

// Enters (or replaces) a resource. The bytes are not copied: they must live as long as the
// program, as compiled-in arrays do.
void RegisterResource(std::string_view name, const void* data, size_t size);

// False, and an empty span, when no resource has this name. Names compare exactly.
bool FindResourceBytes(std::string_view name, std::span<const uint8_t>& bytes);

// The resource's bytes; raises EResNotFound ("Resource NAME not found") when it is missing.
std::span<const uint8_t> ResourceBytes(std::string_view name);

// The resource as text (its bytes as they are); raises EResNotFound when it is missing.
std::string ResourceText(std::string_view name);
